// TDbfMasterLink: compiling the master expression and telling the detail when the master moves.
#include "dataset/dbf_masterlink.h"

#include <cstring>

#include "dataset/dbf.h"
#include "expr/dbf_parser.h"

// The parser starts with no table; ActiveChanged gives it the master's table before each compile.
TDbfMasterLink::TDbfMasterLink(TDbf* detail) : Detail_(detail), Parser_(std::make_unique<TDbfParser>(nullptr)) {}

TDbfMasterLink::~TDbfMasterLink() = default;

// Null when the link has no dataset or its dataset is not a TDbf.
TDbf* TDbfMasterLink::Master() const { return dynamic_cast<TDbf*>(DataSet()); }

void TDbfMasterLink::SetMasterFields(const std::string& text) {
  // The same text returns at once, so the expression is neither recompiled nor the detail
  // notified.
  if (text == MasterFields_) return;
  MasterFields_ = text;
  ActiveChanged();
}

void TDbfMasterLink::ActiveChanged() {
  // Cleared first, so a CompileKey that throws leaves the link unprepared and its error passes to
  // the caller.
  Parsed_ = false;
  // Only a table dataset has a table to compile the expression over; another master, or an
  // empty expression, leaves the detail unlimited.
  TDbf* master = Active() ? Master() : nullptr;
  if (master && master->DbfFile() && !MasterFields_.empty()) {
    Parser_->SetDbfFile(master->DbfFile());
    Parser_->CompileKey(MasterFields_, true);
    Parsed_ = true;
  } else {
    Parser_->ClearProgram();
  }
  // A detail that is closed or being destroyed is not told.
  if (!Detail_->Active() || Detail_->IsDestroying()) return;
  if (Parsed_) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TDbfMasterLink::CheckBrowseMode() {
  if (Detail_->Active()) Detail_->CheckBrowseMode();
}

void TDbfMasterLink::LayoutChanged() { ActiveChanged(); }

void TDbfMasterLink::RecordChanged(TField*) {
  // The master in dsSetKey is entering a search key rather than moving, so the detail is not told.
  if (DataSource()->State() != dsSetKey && Detail_->Active() && Parsed_ && OnMasterChange) OnMasterChange();
}

TKeyVariant TDbfMasterLink::MasterKey() {
  TDbf* master = Master();
  const uint8_t* record = Parsed_ && master ? master->CurrentRecordData() : nullptr;
  if (!record) return {};
  const uint8_t* key = Parser_->KeyFromRecord(record);
  // Key bytes are copied out with memcpy, since the key buffer need not be aligned; small and
  // 32-bit integers widen to int64_t.
  switch (Parser_->CompiledKind()) {
    case vkString: return std::string(reinterpret_cast<const char*>(key));
    case vkBoolean: return key[0] != 0;
    case vkSmallInt: {
      int16_t value;
      std::memcpy(&value, key, sizeof value);
      return static_cast<int64_t>(value);
    }
    case vkInteger: {
      int32_t value;
      std::memcpy(&value, key, sizeof value);
      return static_cast<int64_t>(value);
    }
    case vkLargeInt: {
      int64_t value;
      std::memcpy(&value, key, sizeof value);
      return value;
    }
    case vkFloat:
    case vkDateTime: {
      double value;
      std::memcpy(&value, key, sizeof value);
      return value;
    }
    // Any other compiled kind gives an empty value.
    default: return {};
  }
}
