// TDbfIndexDefs: the index definitions of a TDbf (its Indexes property).
//
// Owns its TDbfIndexDef items, in order; refers to (not owned) the dataset that owns it. An
// item names a tag of the production .mdx (a name without extension) or an .ndx file, with
// its key expression (SortField) and options. Opening the dataset opens the .ndx items and
// replaces the tag items by the tags the production index holds; making a table creates every
// item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbf/dbf_idxlink.h"

class TDbf;

class TDbfIndexDefs {
 public:
  explicit TDbfIndexDefs(TDbf* owner) : Owner_(owner) {}
  TDbfIndexDefs(const TDbfIndexDefs&) = delete;
  TDbfIndexDefs& operator=(const TDbfIndexDefs&) = delete;

  TDbf* Owner() const { return Owner_; }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  // Raises std::out_of_range for an index outside 0 .. Count() - 1.
  TDbfIndexDef& Items(int32_t index) { return *Items_.at(static_cast<size_t>(index)); }
  const TDbfIndexDef& Items(int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  // A new empty definition at the end.
  TDbfIndexDef& Add() { return *Items_.emplace_back(std::make_unique<TDbfIndexDef>()); }
  void Delete(int32_t index) { Items_.erase(Items_.begin() + (Items(index), index)); }
  void Clear() { Items_.clear(); }
  // Replaces the items by copies of `source`'s.
  void Assign(const TDbfIndexDefs& source) {
    if (&source == this) return;
    Items_.clear();
    for (const auto& item : source.Items_) Add().Assign(*item);
  }

 private:
  TDbf* Owner_;  // not owned
  std::vector<std::unique_ptr<TDbfIndexDef>> Items_;
};
