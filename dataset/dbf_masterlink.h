// TDbfMasterLink: the link from a detail TDbf to its master dataset's source, which limits the
// detail to the records whose index key equals an expression (MasterFields) evaluated on the
// master's current record.
//
// Owns the parser that compiles and evaluates the expression; refers to (not owned) the detail
// dataset that owns the link. The parser is prepared (Parsed) exactly while the link is active,
// the master is a TDbf and the expression compiled over the master's table; the detail then
// hears of every move of the master (OnMasterChange) and of the master going away
// (OnMasterDisable).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbf/dbf_cursor.h"
#include "platform/data/datasource.h"

class TDbf;
class TDbfParser;

class TDbfMasterLink : public TDataLink {
 public:
  explicit TDbfMasterLink(TDbf* detail);
  ~TDbfMasterLink() override;

  const std::string& MasterFields() const { return MasterFields_; }
  // Storing a different text compiles it at once when the link is active (its error passes).
  void SetMasterFields(const std::string& text);
  bool Parsed() const { return Parsed_; }
  // The key of the master's current record as a value (none when the master has no record or
  // the link is not prepared).
  TKeyVariant MasterKey();

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDbf* Master() const;

  TDbf* Detail_;  // not owned: the dataset that owns this link
  std::unique_ptr<TDbfParser> Parser_;
  std::string MasterFields_;
  bool Parsed_ = false;
};
