// BList: an ordered list of untyped pointers. It owns nothing; the classes built on
// it decide what their items' lifetime is.
#pragma once

#include <vector>

#include <cstddef>
#include <cstdint>

class BList {
 public:
  // The storage grows in whole blocks of blockSize items.
  explicit BList(int32_t blockSize = 20);
  BList(const BList&) = default;
  BList& operator=(const BList&) = default;
  BList(BList&&) noexcept = default;
  BList& operator=(BList&&) noexcept = default;
  virtual ~BList() = default;

  // False when the list cannot grow or the index is out of range (0..CountItems()).
  bool AddItem(void* item);
  bool AddItem(void* item, int32_t index);
  // The removed item, or nullptr when the index is out of range.
  void* RemoveItem(int32_t index);
  bool RemoveItem(void* item);
  void MakeEmpty();

  void* ItemAt(int32_t index) const;
  void* FirstItem() const;
  void* LastItem() const;
  int32_t IndexOf(void* item) const;  // -1 when absent
  int32_t CountItems() const { return int32_t(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

 private:
  bool Reserve(size_t count);

  int32_t blockSize_;
  std::vector<void*> items_;
};
