#include "dataset/dbf_blob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dataset/dbf.h"
#include "platform/data/dbconsts.h"
#include "platform/data/errordisplay.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

TDbfBlobStream::TDbfBlobStream(TDbf& dataSet, TField& field, TBlobStreamMode mode)
    : DataSet_(&dataSet), Field_(&field), Mode_(mode), Pending_(mode == bmWrite) {
  if (mode != bmRead) {
    if (field.ReadOnly) throw EDatabaseError(Format(DbConsts::FieldReadOnly, field.DisplayName().c_str()));
    if (dataSet.State() != dsEdit && dataSet.State() != dsInsert) throw EDatabaseError(DbConsts::NotEditing);
    if (!dataSet.CanModify()) throw EDatabaseError(DbConsts::DataSetReadOnly);
  }
  const uint8_t* record = dataSet.CurrentRecordData();
  TDbfFile* table = dataSet.DbfFile();
  const int32_t p = field.FieldNo();
  if (!record || !table || p <= 0) return;
  Block_ = table->LoadFieldMemo(p - 1, record, *this);
  if (Block_ > 0) SizeRead_ = static_cast<int32_t>(std::min<int64_t>(Size(), std::numeric_limits<int32_t>::max()));
  Seek(0);
  Changed_ = false;
  Pending_ = mode == bmWrite;
  dataSet.BlobStreams_.push_back(this);  // last: nothing raises after it
}

TDbfBlobStream::~TDbfBlobStream() {
  try {
    if (Pending_) WriteBack();
  } catch (const std::exception& error) {
    if (DataSet_) DataSet_->ReportException(error);
    else ShowError(error);
  }
  if (DataSet_) std::erase(DataSet_->BlobStreams_, this);
}

void TDbfBlobStream::Detach() {
  DataSet_ = nullptr;
  Field_ = nullptr;
}

int32_t TDbfBlobStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  Changed_ = true;
  Pending_ = Mode_ != bmRead;
  return TMemoryStream::WriteAt(offset, buffer, count);
}

void TDbfBlobStream::SetSize(int64_t size) {
  Changed_ = true;
  Pending_ = Mode_ != bmRead;
  TMemoryStream::SetSize(size);
}

void TDbfBlobStream::Flush() {
  if (Pending_) WriteBack();
}

void TDbfBlobStream::WriteBack() {
  Pending_ = false;
  if (!DataSet_) throw EDatabaseError(DbConsts::NotEditing);  // the edit went with the dataset
  TDbf& ds = *DataSet_;
  TDbfFile* table = ds.DbfFile();
  if (!table || (ds.State() != dsEdit && ds.State() != dsInsert)) throw EDatabaseError(DbConsts::NotEditing);
  const int32_t p = Field_->FieldNo();
  if (p <= 0) return;
  if (Mode_ == bmWrite) TMemoryStream::SetSize(Position());
  if (Size() > 0 && !table->MemoStore())
    throw EDbfError(Format(DbConsts::BlobStreamUnsupported, Field_->DisplayName().c_str()));
  // Always into new blocks: until the record is posted it keeps referring to its old
  // contents, so a cancelled edit leaves the memo as it was and other users never read a
  // memo half rewritten. Packing reclaims the blocks left behind.
  Block_ = table->StoreFieldMemo(p - 1, ds.ImageOf(ds.ActiveBuffer()), *this);
  ds.FieldChanged(Field_);
}
