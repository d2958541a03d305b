// TDbfBlobStream: an in-memory stream over the contents of one memo, binary or graphic field
// of a TDbf's current record, as OpenBlobStream hands it out (the caller owns it).
//
// It starts with the field's present contents in every mode. In the write and read-write
// modes the contents are written back to the memo file by Flush, or when the stream is
// destroyed without a Flush after a change:
//  - write mode: the stream is cut at its position (what was written up to there is the new
//    contents), and written back whether or not anything was written;
//  - read-write mode: the whole stream is written back, when it was changed.
// Writing back stores the memo in new blocks at the end of the memo file (empty contents give
// block 0), so that the record keeps its old contents until it is posted; it puts the block
// number into the field of the record being edited and marks the dataset modified. It needs
// the dataset still editing that record; a failure on destruction goes to the dataset's error
// display, so call Flush to receive it.
//
// The stream may outlive the opening it came from: the dataset detaches its streams when it
// closes or is destroyed. A detached stream keeps its contents but refers to no dataset or
// field any more; a write back it still owes fails with "Dataset not in edit or insert mode"
// (on release: through the application's error display) and changes nothing.
#pragma once

#include <cstdint>

#include "platform/data/db.h"
#include "platform/system/memory_stream.h"

class TDbf;
class TField;

class TDbfBlobStream : public TMemoryStream {
 public:
  TDbfBlobStream(TDbf& dataSet, TField& field, TBlobStreamMode mode);
  ~TDbfBlobStream() override;

  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  void SetSize(int64_t size) override;
  void Flush() override;

  TBlobStreamMode Mode() const { return Mode_; }
  // The field; none once the stream is detached from its dataset.
  TField* Field() const { return Field_; }
  int32_t Block() const { return Block_; }
  int32_t SizeRead() const { return SizeRead_; }

 private:
  friend class TDbf;
  void WriteBack();
  // Called by the dataset when it closes or goes: forget the dataset and the field.
  void Detach();

  TDbf* DataSet_;  // not owned; none once detached
  TField* Field_;  // not owned; none once detached
  TBlobStreamMode Mode_;
  int32_t Block_ = 0;
  int32_t SizeRead_ = 0;
  bool Changed_ = false;
  bool Pending_;  // a write back is still owed
};
