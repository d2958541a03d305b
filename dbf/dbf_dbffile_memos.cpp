// TDbfFile: the memos of memo fields, read and written for the users of the table, who see a
// field's memo as a stream and never the memo file's blocks.
#include <cstring>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_fpt.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

const TDbfFieldDef& MemoField(const TDbfFieldDefs& structure, int32_t index) {
  if (index < 0 || index >= structure.Count() || !structure.Items(index).IsMemoType())
    throw EDbfError(Format(DbfStr::InvalidFieldIndex, index));
  return structure.Items(index);
}

}  // namespace

bool TDbfFile::HoldsMemo(int32_t index, const uint8_t* record) const {
  int32_t block = 0;
  return ReadFieldValue(index, ftInteger, &block, record) && block > 0;
}

int32_t TDbfFile::LoadFieldMemo(int32_t index, const uint8_t* record, TStream& stream) {
  const TDbfFieldDef& field = MemoField(*Structure_, index);
  // The block number as the record holds it: binary (Visual FoxPro's 4-byte memo fields) or
  // digits, where a text that is no number reads as block 0.
  int32_t block = 0;
  if (field.IsBinaryType()) {
    if (!ReadFieldValue(index, ftInteger, &block, record)) return 0;
  } else {
    std::vector<char> text(static_cast<size_t>(field.Size()) + 1, '\0');
    if (!ReadFieldValue(index, ftString, text.data(), record)) return 0;
    block = ParseIntText(text.data(), static_cast<int32_t>(std::strlen(text.data())), 0);
  }
  if (block <= 0) return 0;
  if (MemoStore_) MemoStore_->LoadMemo(block, stream);
  return block;
}

int32_t TDbfFile::StoreFieldMemo(int32_t index, uint8_t* record, TStream& stream) {
  const TDbfFieldDef& field = MemoField(*Structure_, index);
  // A FoxPro memo keeps its kind (picture, object, text) in its block; the .dbt keeps none.
  int32_t block = 0;
  if (MemoStore_) MemoStore_->StoreTypedMemo(block, 0, stream, FoxProMemoType(field.NativeFieldType()));
  WriteFieldValue(index, ftInteger, record, &block);
  return block;
}
