// Support for the expression parser: ordered and sorted collections of item addresses, and
// the text-to-number conversions the tokenizer uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// TOCollection: an ordered list of item addresses that owns its items.
//
// Owns: every item in the list (released through ReleaseItem).
// Must hold: an item is in at most one owning collection; an item handed to Insert belongs to
// the collection from then on, unless the insert throws (then it stays with the caller).
// ReleaseItem is virtual; a subclass that changes it calls ReleaseAll from its own destructor,
// because the base destructor can only reach the base ReleaseItem.
template <class T>
class TOCollection {
 public:
  explicit TOCollection(int32_t capacity) { Items_.reserve(capacity > 0 ? capacity : 0); }
  TOCollection(const TOCollection&) = delete;
  TOCollection& operator=(const TOCollection&) = delete;
  virtual ~TOCollection() { ReleaseAll(); }

  // Frees the item; nothing for an absent item.
  virtual void ReleaseItem(T* item) { std::unique_ptr<T> adopted(item); }

  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  T* Items(int32_t index) const { return Items_.at(static_cast<size_t>(index)); }
  void SetItem(int32_t index, T* item) { Items_.at(static_cast<size_t>(index)) = item; }
  void Insert(int32_t index, T* item) { Items_.insert(Items_.begin() + index, item); }
  void Add(T* item) { Items_.push_back(item); }
  // Takes the item out of the list without releasing it.
  void Delete(int32_t index) { Items_.erase(Items_.begin() + index); }

  // Takes the item out of the list, then releases it.
  void RemoveAndRelease(int32_t index) {
    T* item = Items(index);
    Delete(index);
    ReleaseItem(item);
  }

  // Releases every item from first to last, then empties the list; the list is emptied even
  // when a release fails.
  void ReleaseAll() {
    std::vector<T*> items;
    items.swap(Items_);
    for (T* item : items) ReleaseItem(item);
  }

 protected:
  std::vector<T*> Items_;
};

// TNoOwnerCollection: a TOCollection that refers to its items and never frees them.
template <class T>
class TNoOwnerCollection : public TOCollection<T> {
 public:
  using TOCollection<T>::TOCollection;
  ~TNoOwnerCollection() override { this->ReleaseAll(); }
  void ReleaseItem(T*) override {}
};

// TSortedCollection: a TOCollection kept in the order of its items' keys.
//
// Must hold: the items are in ascending key order (CompareKeys); without AllowDuplicates no two
// items have equal keys; with it, a new item goes in front of the items with an equal key.
template <class T>
class TSortedCollection : public TOCollection<T> {
 public:
  using TOCollection<T>::TOCollection;

  bool AllowDuplicates() const { return AllowDuplicates_; }
  void SetAllowDuplicates(bool value) { AllowDuplicates_ = value; }

  // Negative, zero or positive as key1 sorts before, with or after key2.
  virtual int CompareKeys(const void* key1, const void* key2) const = 0;

  // Index of this very item, or -1.
  virtual int32_t FindItem(T* item) const {
    int32_t index = 0;
    if (!LocateKey(ItemKey(item), index)) return -1;
    if (!AllowDuplicates_) return index;
    while (index < this->Count() && this->Items(index) != item) ++index;
    return index < this->Count() ? index : -1;
  }

  // Inserts the item at its key's place; returns false (and keeps nothing) when an equal key is
  // present and duplicates are not allowed: the item then stays with the caller.
  virtual bool AddSorted(T* item) {
    int32_t index = 0;
    if (LocateKey(ItemKey(item), index) && !AllowDuplicates_) return false;
    this->Insert(index, item);
    return true;
  }

  // Takes an item with the same key out of the list (without releasing it) and adds this one.
  // Returns the item taken out (now the caller's), or nullptr.
  virtual T* ReplaceSorted(T* item) {
    T* previous = nullptr;
    int32_t index = 0;
    if (LocateKey(ItemKey(item), index)) {
      previous = this->Items(index);
      this->Delete(index);
    }
    AddSorted(item);
    return previous;
  }

  virtual const void* ItemKey(T* item) const { return item; }

  // Binary search. Returns whether an equal key exists; index is the first equal item (with
  // duplicates), the equal item (without), or the insertion point.
  virtual bool LocateKey(const void* key, int32_t& index) const {
    int32_t lo = 0;
    int32_t hi = this->Count() - 1;
    bool found = false;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      int c = CompareKeys(ItemKey(this->Items(mid)), key);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          found = true;
          if (!AllowDuplicates_) lo = mid;
        }
      }
    }
    index = lo;
    return found;
  }

 private:
  bool AllowDuplicates_ = false;
};

// Text-to-number conversions of number tokens. Each raises EConvertError with the platform's
// message when the whole text is not a number of its kind.
//
// Decimal digits only, within the 32-bit signed range.
int32_t TextToInteger(const std::string& text);
// Hexadecimal digits only (no prefix), at most 0xFFFFFFFF, taken as a 32-bit pattern. `shown` is
// the text named in the error message.
int32_t HexTextToInteger(const std::string& digits, const std::string& shown);
// [digits][.digits][(e|E)[+|-]digits] with at least one mantissa digit and, after an exponent
// mark, at least one exponent digit; '.' is the decimal separator. A value too large for a
// double fails; one too small becomes 0.
double TextToFloat(const std::string& text);
