/*
 * Keeps untyped pointers in a vector behind signed 32-bit indexes. Lookups and removals answer a
 * bad index or a missing item with null, false or -1, and insertion goes through Reserve, which
 * turns a failed allocation into false.
 */
#include "markup/List.h"

#include <algorithm>
#include <new>

// At least 1, because Reserve divides by the block size.
BList::BList(int32_t blockSize) : blockSize_(blockSize > 0 ? blockSize : 1) {}

bool BList::Reserve(size_t count) {
  if (count <= items_.capacity()) return true;
  size_t block = size_t(blockSize_);
  // Whole blocks, but at least doubling so long lists append in amortised constant time.
  size_t want = std::max((count + block - 1) / block * block, items_.capacity() * 2);
  try {
    items_.reserve(want);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool BList::AddItem(void* item) { return AddItem(item, CountItems()); }

bool BList::AddItem(void* item, int32_t index) {
  if (index < 0 || index > CountItems()) return false;
  // Growing first means the insert below needs no allocation of its own.
  if (!Reserve(items_.size() + 1)) return false;
  items_.insert(items_.begin() + index, item);
  return true;
}

void* BList::RemoveItem(int32_t index) {
  if (index < 0 || index >= CountItems()) return nullptr;
  void* item = items_[size_t(index)];
  items_.erase(items_.begin() + index);
  return item;
}

bool BList::RemoveItem(void* item) {
  // Only the first match is removed; duplicates further on stay.
  int32_t index = IndexOf(item);
  if (index < 0) return false;
  RemoveItem(index);
  return true;
}

void BList::MakeEmpty() { items_.clear(); }

void* BList::ItemAt(int32_t index) const {
  return (index < 0 || index >= CountItems()) ? nullptr : items_[size_t(index)];
}

void* BList::FirstItem() const { return items_.empty() ? nullptr : items_.front(); }

void* BList::LastItem() const { return items_.empty() ? nullptr : items_.back(); }

int32_t BList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int32_t(it - items_.begin());
}
