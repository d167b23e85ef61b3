// BList: an ordered list of untyped pointers. It owns nothing; the classes built on
// it decide what their items' lifetime is.
#pragma once

#include <vector>

#include "SupportDefs.h"

class BList {
 public:
  // The storage grows in whole blocks of blockSize items.
  explicit BList(int32 blockSize = 20);
  BList(const BList&) = default;
  BList& operator=(const BList&) = default;
  BList(BList&&) noexcept = default;
  BList& operator=(BList&&) noexcept = default;
  virtual ~BList() = default;

  // False when the list cannot grow or the index is out of range (0..CountItems()).
  bool AddItem(void* item);
  bool AddItem(void* item, int32 index);
  // The removed item, or nullptr when the index is out of range.
  void* RemoveItem(int32 index);
  bool RemoveItem(void* item);
  void MakeEmpty();

  void* ItemAt(int32 index) const;
  void* FirstItem() const;
  void* LastItem() const;
  int32 IndexOf(void* item) const;  // -1 when absent
  int32 CountItems() const { return int32(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

 private:
  bool Reserve(size_t count);

  int32 blockSize_;
  std::vector<void*> items_;
};
