#include "dbf/dbf_dbffile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_filenames.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_fpt.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The memo layout a version byte of the dBase III/IV family announces: with the memo mark
// (0x80), 0x83 the dBase III layout and 0x8B the dBase IV one. Other bytes announce none.
std::optional<TMemoStyle> AnnouncedDbtStyle(uint8_t version) {
  if ((version & 0x80) == 0 || (version & 0x07) != 3 || IsFoxProVersion(version)) return std::nullopt;
  return (version & 0x08) ? msDBase4 : msDBase3;
}


}  // namespace

std::unique_ptr<TDbfFile> CreateTableFile(const std::string& name, TAccessMode mode, TFileLevel level,
                                          const std::vector<TNewField>& fields, TDbfContext context) {
  auto table = std::make_unique<TDbfFile>(name, std::move(context));
  table->SetMode(mode);
  table->SetCreateIfMissing(true);
  table->Level = level;
  table->OpenDataFile();
  TDbfFieldDefs definitions;
  definitions.FoxPro = LayoutOf(level).FoxPro;
  for (const TNewField& f : fields) definitions.Add(f.Name, f.Letter, f.Size, f.Decimals, f.Flags);
  table->WriteStructure(definitions);
  return table;
}

TDbfFile::TDbfFile(std::string fileName, TDbfContext context)
    : TPagedFile(std::move(fileName)),
      Context_(CompletedContext(std::move(context))),
      Structure_(std::make_unique<TDbfFieldDefs>()) {
  SetFileSystem(Context_.FileSystem);
  // A table without fields has one-byte records, the deletion flag alone.
  SetEndMarker(DbfHeader::kEndMarker);
  SetStageNewFile(true);
}

TDbfFile::~TDbfFile() {
  try {
    CloseDataFile();
  } catch (const Exception&) {
    // Destructors cannot report; owners call CloseDataFile first to see failures.
  }
  AttachedIndexes_.clear();
  MemoStore_.reset();
}

// --- overrides ----------------------------------------------------------------------------

void TDbfFile::SetRecordLength(int32_t length) {
  if (length != RecordLength()) PriorImage_.assign(static_cast<size_t>(std::max(length, 0)), 0);
  TPagedFile::SetRecordLength(length);
}

uint8_t* TDbfFile::PriorImage() {
  if (PriorImage_.size() != static_cast<size_t>(std::max(RecordLength(), 0)))
    PriorImage_.assign(static_cast<size_t>(std::max(RecordLength(), 0)), 0);
  return PriorImage_.data();
}

void TDbfFile::EnterExclusive() {
  TPagedFile::EnterExclusive();
  if (Mode() == amMemory || Mode() == amExclusiveNew || Mode() == amExclusive) {
    for (auto& index : AttachedIndexes_) index->EnterIndexExclusive();
    if (MemoStore_) MemoStore_->EnterExclusive();
  }
}

void TDbfFile::LeaveExclusive() {
  for (auto& index : AttachedIndexes_) index->LeaveIndexExclusive();
  if (MemoStore_) MemoStore_->LeaveExclusive();
  TPagedFile::LeaveExclusive();
}

void TDbfFile::CommitHeader() {
  // A table whose writes are refused is left exactly as it was.
  if (HeaderLength() == 0 || (!CdxWarning_.empty() && !WritesWithoutCdx)) return;
  const TSystemTime now = Context_.Clock();
  uint8_t* header = HeaderBuffer();
  header[DbfHeader::kYear] = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
  header[DbfHeader::kMonth] = static_cast<uint8_t>(now.Month);
  header[DbfHeader::kDay] = static_cast<uint8_t>(now.Day);
  // In the shared modes other processes append and advance the counters in the file at the
  // same time: under the header lock, write the count and the counters the file has now.
  TPageLockHold hold(*this, 0, UsesLocks() && AcquirePageLock(0, true));
  int32_t count = CountRecords();
  PutLE32(header + DbfHeader::kRecordCount, static_cast<uint32_t>(count));
  if (UsesLocks() && HasAutoIncrement_ && Layout().CounterOffset >= 0) RefreshCountersFromFile();
  TPagedFile::CommitHeader();
  hold.Release();
  // The end marker goes right after the last record. In the shared modes another process may be
  // writing that very record at this moment, and the marker would land on its deletion flag:
  // there the marker is left to the next commit in an exclusive mode (records are counted from
  // the file size, so nothing depends on it).
  if (UsesLocks()) return;
  PositionAtPage(count + 1);
  PutByte(DbfHeader::kEndMarker);
}

int32_t TDbfFile::ExcludeUnwrittenTail(int32_t count) {
  const int32_t length = RecordLength();
  if (count <= 0 || length <= 0 || HeaderLength() <= 0 || !Stream()) return count;
  // A record that was never written holds zero bytes, but for the end marker 0x1A that may
  // have been written where it starts. Positional reads leave the stream's position alone.
  // A written record never starts with either byte (its deletion flag), which settles the
  // usual case with one byte.
  uint8_t flag = 0;
  if (Stream()->ReadAt(OffsetOfPage(count), &flag, 1) != 1 || (flag != 0 && flag != DbfHeader::kEndMarker)) return count;
  // Looks back from the last record, a growing block of records at a time.
  std::vector<uint8_t> block;
  int32_t end = count;  // records 1..end may hold data
  int32_t step = 1;
  while (end > 0) {
    const int32_t first = std::max(1, end - step + 1);
    const size_t bytes = static_cast<size_t>(end - first + 1) * static_cast<size_t>(length);
    block.resize(bytes);
    if (Stream()->ReadAt(OffsetOfPage(first), block.data(), static_cast<int32_t>(bytes)) != static_cast<int32_t>(bytes))
      return end;  // unreadable: keep what the size says
    for (size_t i = bytes; i > 0; --i) {
      const bool recordStart = (i - 1) % static_cast<size_t>(length) == 0;
      if (block[i - 1] != 0 && !(recordStart && block[i - 1] == DbfHeader::kEndMarker))
        return first + static_cast<int32_t>((i - 1) / static_cast<size_t>(length));
    }
    end = first - 1;
    step = std::min(step * 2, std::max(1, (1 << 16) / length));
  }
  return 0;
}

void TDbfFile::RepairRecordCount() {
  const int32_t count = CountRecords();
  const bool exclusive = Mode() == amExclusive || Mode() == amExclusiveNew;
  if (exclusive) {
    // A killed writer's reserve: zero records past the last one. (In the shared modes another
    // process may be writing past the end right now, so the file is not cut there.)
    const int64_t end = OffsetOfPage(count + 1);
    if (Stream()->Size() >= end + RecordLength()) {
      Stream()->SetSize(end);
      PositionAtPage(count + 1);
      PutByte(DbfHeader::kEndMarker);
      CountRecords();
    }
  }
  if (static_cast<uint32_t>(count) == GetLE32(HeaderBuffer() + DbfHeader::kRecordCount)) return;
  if (Mode() == amReadOnly) {
    PutLE32(HeaderBuffer() + DbfHeader::kRecordCount, static_cast<uint32_t>(count));
    return;
  }
  WriteRecordCount();
}

void TDbfFile::WriteRecordCount() {
  // Other programs count records by the header. In the shared modes several processes append
  // at once: under the header lock each writes the count the file size gives at that moment,
  // which only grows, so the last one written is the largest.
  const bool lock = UsesLocks() && !AppendHeaderLock_;
  TPageLockHold hold(*this, 0, lock && AcquirePageLock(0, true));
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(CountRecords()));
  std::memcpy(HeaderBuffer() + DbfHeader::kRecordCount, bytes, 4);
  WriteAt(bytes, 4, HeaderStart() + DbfHeader::kRecordCount);
  hold.Release();
}

// --- open ---------------------------------------------------------------------------------

void TDbfFile::RestoreGeometryFromHeader() {
  // Bytes 8-11 hold the lengths; a header copy too short to hold them (a creation that failed
  // before the header was set up) leaves the geometry as it is.
  if (HeaderLength() < DbfHeader::kRecordLength + 2) return;
  int32_t recordLength = GetLE16(HeaderBuffer() + DbfHeader::kRecordLength);
  int32_t headerLength = GetLE16(HeaderBuffer() + DbfHeader::kHeaderLength);
  SetRecordLength(recordLength);
  SetHeaderLength(headerLength);
}

void TDbfFile::OpenDataFile() {
  if (IsOpen_) return;
  // While a rewrite moves its new files in (or after it was killed doing so), the table's name
  // and its memo file's name may for a while refer to files of different generations: an open
  // that took such a mix, or met files moving under it, is made again, until the table and
  // the memo file it holds are a pair.
  constexpr int kOpenAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    SetStorageName(Mode() == amMemory ? std::string() : RecoverInterruptedRewrite());
    const TRewriteFiles before = RewriteFilesNow();
    bool opened = false, paired = false;
    try {
      if (!LoadTable()) return;  // no structure: the storage stays open for WriteStructure
      opened = true;
      paired = MemoPairHolds();
    } catch (const Exception&) {
      ReleaseFilesQuietly();
      // A failure is retried only when another process moved the files meanwhile (a file this
      // open made itself is no such move).
      if (attempt >= kOpenAttempts || ModeCreatesFile() || RewriteFilesNow() == before) throw;
    }
    // Names that did not move while no rewrite was around hold one generation, whatever the
    // file identities said (a file system may report them differently for names and streams).
    if (opened && (paired || (before.NewTable == TFileIdentity{} && RewriteFilesNow() == before))) break;
    ReleaseFilesQuietly();
    if (attempt >= kOpenAttempts) throw EDbfError(Format(DbfStr::TableMovedWhileOpened, FileName().c_str()));
    SleepMilliseconds(1);
  }
  IsOpen_ = true;
  try {
    FinishPendingReindex();
  } catch (...) {
    CloseDataFile();
    throw;
  }
}

bool TDbfFile::LoadTable() {
  OpenCancelled_ = false;
  Layout_ = nullptr;
  CdxWarning_.clear();
  OpenStorage();
  if (ModeCreatesFile()) return true;
  SetHeaderLength(DbfHeader::kSizeDBase3);
  TFileLevel level;
  if (!DetectLevel(HeaderBuffer()[DbfHeader::kVersion], HeaderBuffer()[DbfHeader::kLanguageId], level))
    throw EDbfError(DbfStr::InvalidDbfFile);
  Level = level;
  RestoreGeometryFromHeader();
  if (HeaderLength() == 0 || RecordLength() == 0) {
    // No structure: leave the file as it is, without marking it open.
    SetHeaderLength(0);
    SetRecordLength(0);
    return false;
  }
  // A file cut inside the header it announces would read as a table without structure, and a
  // structure written over it would drop what is left of the user's table.
  if (Stream()->Size() < static_cast<int64_t>(HeaderStart()) + HeaderLength()) throw EDbfError(DbfStr::InvalidDbfFile);
  LoadStructure();
  // From here on the header copy is authoritative: nothing rereads it from the file.
  RepairRecordCount();
  // The version byte stays as it was read: other tools tell their levels by it (FoxPro's 0xF5
  // and 0x30 would change into bytes that no reader accepts if the memo mark were adjusted).
  if (HasMemoFields()) OpenMemoFile(MemoExtension(), false, 0);
  if (FoxProLayout()) CheckStructuralIndex();
  else if (HeaderBuffer()[DbfHeader::kMdxFlag] != 0) OpenProductionIndex();
  return true;
}

void TDbfFile::LoadStructure() {
  const uint8_t version = HeaderBuffer()[DbfHeader::kVersion];
  if (IsFoxProVersion(version)) {
    // Tables of these bytes laid out otherwise keep being read as they were before the FoxPro
    // layout was known.
    const TDbfLayout* before = EarlierLayoutOf(version);
    Layout_ = &LayoutOf(Level);
    try {
      if (HeaderLength() < Layout_->HeaderSize) throw EDbfError(DbfStr::InvalidDbfFile);
      LoadFieldList();
      return;
    } catch (const EDbfError&) {
      if (!before) throw;
      Structure_->Clear();
    }
    Layout_ = before;
  } else {
    Layout_ = &LayoutOf(Level);
  }
  if (HeaderLength() < Layout_->HeaderSize) throw EDbfError(DbfStr::InvalidDbfFile);
  LoadFieldList();
}

void TDbfFile::CheckStructuralIndex() {
  if (HeaderBuffer()[FoxPro::kTableFlags] & FoxPro::kTableHasCdx)
    CdxWarning_ = Format(DbfStr::CdxNotMaintained, StructuralIndexFileName(FileName()).c_str());
}

void TDbfFile::CheckWritable() const {
  if (!CdxWarning_.empty() && !WritesWithoutCdx)
    throw EDbfError(Format(DbfStr::CdxWriteRefused, StructuralIndexFileName(FileName()).c_str()));
}

std::string TDbfFile::MemoExtension() const { return Layout().MemoExtension; }

void TDbfFile::OpenMemoFile(const std::string& extension, bool createIfMissing, int32_t blockSize) {
  std::unique_ptr<TMemoFile> memo;
  if (FoxProLayout()) {
    memo = std::make_unique<TFptFile>(MemoFileName(FileName(), extension));
  } else {
    auto dbt = std::make_unique<TDbtFile>(MemoFileName(FileName(), extension));
    // Memos are written in the layout the version byte announces to other programs.
    const uint8_t version = MemoVersion_ ? MemoVersion_ : Unfinished_ ? FinishedVersion_ : HeaderBuffer()[DbfHeader::kVersion];
    dbt->AnnouncedStyle = AnnouncedDbtStyle(version);
    dbt->NewMemoStyle = dbt->AnnouncedStyle.value_or(Traits().DBase3Memos ? msDBase3 : msDBase4);
    // The new memo file of a rewrite takes every memo the table holds.
    dbt->UnfitMemosAsDBase4 = Unfinished_;
    memo = std::move(dbt);
  }
  memo->SetFileSystem(SharedFileSystem());
  memo->SetMode(Mode());
  memo->SetCreateIfMissing(createIfMissing);
  memo->SetStageNewFile(Staged());  // made with the table, it takes its name with the table
  memo->NewBlockSize = blockSize;
  memo->OpenMemo();
  memo->JoinExclusiveSwitch(SavedMode());
  MemoStore_ = std::move(memo);
}

void TDbfFile::OpenProductionIndex() {
  std::string indexName = FileSystem().FindFile(ProductionIndexFileName(FileName()));
  if (indexName.empty()) {
    bool deleteLink = true;
    if (OnIndexMissing) OnIndexMissing(deleteLink);
    if (deleteLink) HeaderBuffer()[DbfHeader::kMdxFlag] = 0;
    else OpenCancelled_ = true;
    return;
  }
  // Without an index engine in the process the production index stays closed (and linked).
  if (!Context_.IndexOpener) return;
  std::unique_ptr<TAttachedIndex> index = Context_.IndexOpener(*this, indexName, Mode(), false, OnLocaleError);
  if (!index) return;
  ProductionIndex_ = index.get();
  AttachedIndexes_.push_back(std::move(index));
  for (const std::string& tag : ProductionIndex_->TagNames()) IndexRegistry_.emplace_back(tag, ProductionIndex_);
}

void TDbfFile::LoadFieldList() {
  Structure_->Clear();
  const TDbfLayout& layout = Layout();
  Structure_->FoxPro = layout.FoxPro;
  const int32_t headerLength = GetLE16(HeaderBuffer() + DbfHeader::kHeaderLength);
  const int32_t recordLength = GetLE16(HeaderBuffer() + DbfHeader::kRecordLength);
  HasLockField_ = false;
  HasAutoIncrement_ = false;
  try {
    SetHeaderLength(layout.HeaderSize);
    SetRecordLength(layout.DescriptorSize);
    // Descriptors follow one another until the terminator or the end of the header. A table
    // without fields (as GIS tools write for shapes without attributes) has the terminator
    // right after the fixed header.
    const int32_t count = (headerLength - layout.HeaderSize) / layout.DescriptorSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(layout.DescriptorSize));
    int32_t offset = 1;
    int32_t k = 0;
    bool terminated = ByteAt(layout.HeaderSize) == DbfHeader::kTerminator;
    bool more = count > 0 && !terminated;
    while (more) {
      ++k;
      FetchPage(k, bytes.data());
      LoadField(DecodeDescriptor(bytes.data(), bytes.size(), layout), offset, recordLength);
      terminated = GetByte() == DbfHeader::kTerminator;
      more = k + 1 <= count && !terminated;
    }
    if (Structure_->Count() > DbfHeader::kMaxFields)
      throw EDbfError(Format(DbfStr::InvalidFieldCount, Structure_->Count()));
    if (layout.FoxPro) {
      // Every FoxPro writer ends its descriptors with the terminator; without one the bytes
      // are not FoxPro's layout.
      if (!terminated) throw EDbfError(DbfStr::InvalidDbfFile);
      AssignNullFlagBits(*Structure_);
    } else if (layout.FieldProperties) {
      // The field-properties area starts after the terminator, whatever its size.
      int64_t areaStart = layout.HeaderSize + static_cast<int64_t>(k) * layout.DescriptorSize;
      if (ByteAt(areaStart) == DbfHeader::kTerminator) ++areaStart;
      ReadFieldProperties(areaStart);
    }
  } catch (...) {
    SetHeaderLength(headerLength);
    SetRecordLength(recordLength);
    throw;
  }
  SetHeaderLength(headerLength);
  SetRecordLength(recordLength);
}

void TDbfFile::LoadField(const TFieldDescriptor& d, int32_t& offset, int32_t recordLength) {
  TDbfFieldDef& field = Structure_->Add();
  // FoxPro's system fields keep their names as stored ("_NullFlags").
  const bool system = Structure_->FoxPro && (d.Flags & FoxPro::kFieldSystem);
  field.SetFieldName(system ? d.Name : UpperCase(d.Name));
  field.RecordOffset = offset;
  field.SetSize(d.Size);
  field.SetPrecision(d.Decimals);
  field.NextCounter = static_cast<int32_t>(d.NextCounter);
  field.FieldFlags = d.Flags;
  field.AutoIncrementStep = d.Step;
  // The letter derives the framework type from the stored size, decimals and flags.
  field.SetNativeFieldType(d.Type);
  field.LocateCounter();
  if (field.FieldName().empty() || field.FieldType() == ftUnknown) throw EDbfError(DbfStr::InvalidDbfFile);
  if (field.IsBinaryType()) {
    // The codec reads and writes a binary field's whole encoding: it must lie inside the field.
    if (d.Size < field.Size()) throw EDbfError(DbfStr::InvalidDbfFile);
    // FoxPro's doubles and currency keep the decimals they are shown with.
    if (field.FoxPro()) field.KeepStoredSize(field.Size(), d.Decimals);
  } else {
    // Text fields keep their stored width, also past the limits that new definitions are forced
    // into, so that every stored byte is read and written; numbers keep their decimals as far as
    // the width leaves room for them (at most the width less two, as for new definitions).
    const bool number = field.Traits().Number;
    field.KeepStoredSize(d.Size, number ? std::min<int32_t>(d.Decimals, std::max(d.Size - 2, 0)) : 0);
  }
  if (offset + d.Size > recordLength) throw EDbfError(DbfStr::InvalidDbfFile);  // inside the record
  if (field.IsAutoIncrement()) HasAutoIncrement_ = true;
  NoteLockField(field, offset, d.Size);
  offset += d.Size;
}

void TDbfFile::NoteLockField(TDbfFieldDef& field, int32_t offset, int32_t size) {
  if (field.FieldName() != DbfLockField::kName || size < DbfLockField::kMinSize) return;
  field.LockFieldMark = true;
  HasLockField_ = true;
  LockFieldOffset_ = offset;
  LockFieldSize_ = size;
  LockNameLength_ = std::min<int32_t>(size - DbfLockField::kMinSize, Context_.Settings->ComputerNameLength);
}

uint8_t TDbfFile::ByteAt(int64_t offset) {
  uint8_t b = 0;
  return ReadAt(&b, 1, offset) == 1 ? b : 0;
}

void TDbfFile::ReadFieldProperties(int64_t areaStart) {
  const int64_t headerEnd = GetLE16(HeaderBuffer() + DbfHeader::kHeaderLength);
  if (headerEnd - areaStart < DbfProperties::kAreaHeaderSize) return;
  std::vector<uint8_t> area(static_cast<size_t>(headerEnd - areaStart));
  if (ReadAt(area.data(), static_cast<int32_t>(area.size()), areaStart) != static_cast<int32_t>(area.size())) return;
  const uint8_t* const areaEnd = area.data() + area.size();
  const std::optional<TPropertyAreaHeader> header = DecodePropertyAreaHeader(area.data(), areaEnd);
  if (!header) return;
  for (int64_t i = 0; i < header->EntryCount; ++i) {
    const int64_t at = header->FirstEntry + i * DbfProperties::kEntrySize;
    if (at > static_cast<int64_t>(area.size())) break;
    const std::optional<TPropertyEntry> entry = DecodePropertyEntry(area.data() + at, areaEnd);
    if (!entry) break;
    const int32_t fieldNumber = entry->Field;
    const uint8_t kind = entry->Kind;
    const int64_t dataOffset = entry->DataOffset;
    const int64_t dataLength = entry->DataLength;
    if (fieldNumber < 1 || fieldNumber > Structure_->Count()) continue;
    TDbfFieldDef& field = Structure_->Items(fieldNumber - 1);
    field.AllocateImages();
    if (kind == DbfProperties::kRequired) {
      field.SetRequired(true);
      continue;
    }
    if (kind < DbfProperties::kMinimum || kind > DbfProperties::kDefault || field.ImageSize() == 0) continue;
    // At most the field's size is copied, and only from inside the area; the rest of the image
    // is what a blank record holds for the field.
    int64_t n = std::min<int64_t>(dataLength, field.ImageSize());
    if (dataOffset + n > static_cast<int64_t>(area.size())) continue;
    uint8_t* image = kind == DbfProperties::kMinimum   ? field.MinimumImage()
                     : kind == DbfProperties::kMaximum ? field.MaximumImage()
                                                       : field.DefaultImage();
    std::memset(image, field.IsBinaryType() ? 0 : ' ', static_cast<size_t>(field.ImageSize()));
    std::memcpy(image, area.data() + dataOffset, static_cast<size_t>(n));
    (kind == DbfProperties::kMinimum   ? field.MinimumPresent
     : kind == DbfProperties::kMaximum ? field.MaximumPresent
                                       : field.DefaultPresent) = true;
  }
}

// --- create -------------------------------------------------------------------------------

void TDbfFile::WriteStructure(TDbfFieldDefs& definitions) {
  WriteStructure(definitions, DbfExt::kDbt, LayoutOf(Level).MemoBlockSize);
}

void TDbfFile::WriteStructure(TDbfFieldDefs& definitions, const std::string& memoExtension, int32_t memoBlockSize) {
  const int32_t n = definitions.Count();
  if (n < 1 || n > DbfHeader::kMaxFields) throw EDbfError(Format(DbfStr::InvalidFieldCount, n));
  const TDbfLayout& layout = Layout();
  Layout_ = &layout;
  for (int32_t k = 0; k < n; ++k) {
    const TDbfFieldDef& def = definitions.Items(k);
    if (def.FieldName().empty() || def.NativeFieldType() == 0 || def.Size() < 0 || def.Size() > 255)
      throw EDbfError(Format(DbfStr::InvalidFieldDefinition, def.FieldName().c_str()));
  }
  BuildStructure(definitions, layout);
  const int32_t count = Structure_->Count();
  int64_t recordLength = 1;
  for (int32_t k = 0; k < count; ++k) recordLength += Structure_->Items(k).Size();
  const bool backlink = layout.FoxPro && Traits().Backlink;
  const int64_t headerLength = static_cast<int64_t>(layout.DescriptorSize) * count + layout.HeaderSize + 1 +
                               (backlink ? FoxPro::kBacklinkSize : 0);
  if (headerLength > 0xFFFF || recordLength > 0xFFFF || count > DbfHeader::kMaxFields)
    throw EDbfError(DbfStr::StructureTooLarge);

  try {
    ResizeToRecords(0);
    InitHeader(layout);
    uint8_t* header = HeaderBuffer();
    std::vector<uint8_t> bytes(static_cast<size_t>(layout.DescriptorSize));
    for (int32_t k = 0; k < count; ++k) {
      const TDbfFieldDef& field = Structure_->Items(k);
      TFieldDescriptor d;
      d.Name = field.FieldName();
      d.Type = field.NativeFieldType();
      d.Size = static_cast<uint8_t>(field.Size());
      d.Decimals = static_cast<uint8_t>(field.Precision());
      if (layout.FoxPro) {
        d.Flags = field.FieldFlags;
        d.Displacement = static_cast<uint32_t>(field.RecordOffset);
        if (field.IsAutoIncrement()) {
          d.NextCounter = static_cast<uint32_t>(field.NextCounter);
          d.Step = field.AutoIncrementStep;
        }
      }
      EncodeDescriptor(d, layout, bytes.data());
      StorePage(k + 1, bytes.data());
    }
    PutByte(DbfHeader::kTerminator);
    if (backlink) {
      // No database container: the backlink is all zeros, and in the file before the header is
      // read back whole.
      const std::vector<uint8_t> zeros(FoxPro::kBacklinkSize, 0);
      WriteAt(zeros.data(), FoxPro::kBacklinkSize, headerLength - FoxPro::kBacklinkSize);
    }
    if (!layout.FoxPro && HasMemoFields()) header[DbfHeader::kVersion] |= Traits().MemoMark;
    PutLE16(header + DbfHeader::kRecordLength, static_cast<uint16_t>(recordLength));
    PutLE16(header + DbfHeader::kHeaderLength, static_cast<uint16_t>(headerLength));
    if (Unfinished_) {
      FinishedVersion_ = header[DbfHeader::kVersion];
      header[DbfHeader::kVersion] = 0;
    }
    TPagedFile::CommitHeader();
  } catch (...) {
    RestoreGeometryFromHeader();
    throw;
  }
  RestoreGeometryFromHeader();
  HasAutoIncrement_ = false;
  HasLockField_ = false;
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    TDbfFieldDef& field = Structure_->Items(k);
    HasAutoIncrement_ = HasAutoIncrement_ || field.IsAutoIncrement();
    NoteLockField(field, field.RecordOffset, field.Size());
  }
  CommitHeader();
  // The memo file of a FoxPro table is its .fpt.
  std::string extension = memoExtension;
  if (strcasecmp(extension.c_str(), DbfExt::kDbt) == 0 && strcasecmp(extension.c_str(), layout.MemoExtension) != 0)
    extension = layout.MemoExtension;
  if (HasMemoFields() && !MemoStore_) OpenMemoFile(extension, CreateIfMissing(), memoBlockSize);
  if (!HoldNewFiles_) PublishNewFiles();
}

void TDbfFile::PublishNewFiles() {
  if (!Staged()) return;
  // The table last: under its name it is whole, with its memo and indexes beside it.
  std::vector<std::string> folders{ExtractFilePath(FileName())};
  for (const auto& index : AttachedIndexes_) {
    TPagedFile& file = index->IndexPagedFile();
    if (!file.Staged()) continue;
    file.PublishStaged();
    const std::string folder = ExtractFilePath(file.FileName());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  if (MemoStore_) MemoStore_->PublishStaged();
  PublishStaged();
  for (const std::string& folder : folders) FileSystem().SyncFolder(folder);
}

void TDbfFile::BuildStructure(TDbfFieldDefs& definitions, const TDbfLayout& layout) {
  Structure_->Clear();
  Structure_->FoxPro = layout.FoxPro;
  const bool visualFoxPro = layout.FoxPro && Traits().NullFlags;
  bool hasNullFlags = false;
  for (int32_t k = 0; k < definitions.Count(); ++k) {
    TDbfFieldDef& def = definitions.Items(k);
    // FoxPro's system fields keep their names as FoxPro writes them ("_NullFlags").
    if (!layout.FoxPro || !(def.FieldFlags & FoxPro::kFieldSystem)) def.SetFieldName(UpperCase(def.FieldName()));
    TDbfFieldDef& copy = Structure_->Add();
    copy.Assign(def);
    copy.SourceIndex = k;
    copy.NextCounter = 0;
    if (layout.FoxPro && !KeepStructure_) {
      // The letter as FoxPro reads it, in the limits FoxPro gives it; memo fields hold a
      // 32-bit block number in Visual FoxPro and ten digits in FoxPro 2.x. (A table being
      // packed keeps its fields exactly as they are.)
      if (IsFoxProMemoLetter(def.NativeFieldType())) copy.SetSize(visualFoxPro ? FoxPro::kBinaryMemoSize : 10);
      copy.SetNativeFieldType(def.NativeFieldType());
      if (copy.NativeFieldType() == 0) throw EDbfError(Format(DbfStr::InvalidFieldDefinition, def.FieldName().c_str()));
    }
    if (copy.IsAutoIncrement() && layout.FoxPro) {
      copy.NextCounter = 1;
      if (copy.AutoIncrementStep == 0) copy.AutoIncrementStep = 1;
    }
    hasNullFlags = hasNullFlags || IsNullFlagsField(copy);
  }
  // Visual FoxPro keeps null and varying-length bits in a hidden last field, given here unless
  // the definitions bring theirs. A table being packed keeps its fields exactly, also when its
  // flags ask for bits it has no field for: its records are copied byte for byte.
  const int32_t bits = visualFoxPro && !KeepStructure_ ? NullFlagBitsNeeded(*Structure_) : 0;
  if (bits > 0 && !hasNullFlags)
    Structure_->Add(FoxPro::kNullFlagsName, FoxPro::kNullFlagsLetter, (bits + 7) / 8, 0,
                    FoxPro::kFieldSystem | FoxPro::kFieldBinary);
  int32_t offset = 1;
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    TDbfFieldDef& field = Structure_->Items(k);
    field.RecordOffset = offset;
    field.LocateCounter();
    if (k < definitions.Count()) {
      definitions.Items(k).RecordOffset = offset;
      definitions.Items(k).LocateCounter();
    }
    offset += field.Size();
  }
  if (layout.FoxPro) AssignNullFlagBits(*Structure_);
}

void TDbfFile::InitHeader(const TDbfLayout& layout) {
  SetHeaderLength(layout.HeaderSize);
  SetRecordLength(layout.DescriptorSize);
  uint8_t* header = HeaderBuffer();
  std::memset(header, 0, static_cast<size_t>(layout.HeaderSize));
  const TDbfGlobals& globals = *Context_.Settings;
  if (layout.FoxPro) {
    header[DbfHeader::kVersion] = FoxProVersionFor(Level, *Structure_);
    if (Traits().MemoTableFlag && HasMemoFields()) header[FoxPro::kTableFlags] = FoxPro::kTableHasMemo;
    header[DbfHeader::kLanguageId] = FoxProMarkOfCodePage(globals.CreationCodePage);
  } else if (layout.LanguageDriverName) {
    header[DbfHeader::kVersion] = layout.NewVersion;
    std::string name = BuildLanguageDriverName(globals.CreationCodePage, globals.CreationLocale, globals.CreationFoxNames);
    std::memcpy(header + DbfHeader::kLanguageName, name.data(), std::min<size_t>(name.size(), 31));
  } else {
    header[DbfHeader::kVersion] = layout.NewVersion;
    header[DbfHeader::kLanguageId] =
        Traits().NoLanguageDriver ? 0 : LanguageIdForLocale(globals.CreationCodePage, globals.CreationLocale, globals.CreationFoxNames);
  }
}

// --- close --------------------------------------------------------------------------------

void TDbfFile::CloseDataFile() {
  if (!IsOpen_) return;
  IsOpen_ = false;
  ReleaseFiles();
}

void TDbfFile::ReleaseFilesQuietly() {
  try {
    ReleaseFiles();
  } catch (const Exception&) {
    // Closing after a failed open: the failure that ended the open is the one that counts.
  }
}

void TDbfFile::ReleaseFiles() {
  IndexRegistry_.clear();
  ProductionIndex_ = nullptr;
  while (!AttachedIndexes_.empty()) AttachedIndexes_.pop_back();
  if (MemoStore_) MemoStore_->CloseMemo();
  MemoStore_.reset();
  CloseStorage();
}

// --- facts --------------------------------------------------------------------------------

bool TDbfFile::HasMemoFields() const {
  for (int32_t k = 0; k < Structure_->Count(); ++k)
    if (Structure_->Items(k).IsMemoType()) return true;
  return false;
}

uint8_t TDbfFile::LanguageDriverId() const {
  return HeaderLength() > DbfHeader::kLanguageId ? HeaderBuffer()[DbfHeader::kLanguageId] : 0;
}

std::string TDbfFile::LanguageDriverName() const {
  if (!Layout().LanguageDriverName || HeaderLength() < DbfHeader::kSizeDBase7) return std::string();
  return std::string(reinterpret_cast<const char*>(HeaderBuffer() + DbfHeader::kLanguageName), DbfHeader::kLanguageNameSize);
}

int TDbfFile::TableCodePage() const {
  if (FoxProLayout()) return CodePageOfFoxProMark(LanguageDriverId());
  if (Traits().LanguageIdOnly) return CodePageOfLanguageId(LanguageDriverId());
  // The driver name first; FoxPro's levels carry a code-page mark in byte 29 instead.
  if (int codePage = CodePageOfDriverName(LanguageDriverName())) return codePage;
  return CodePageOfLanguageId(LanguageDriverId());
}

TDbfFieldDef* TDbfFile::FindField(const std::string& name) {
  std::string upper = UpperCase(name);
  for (int32_t k = 0; k < Structure_->Count(); ++k)
    if (Structure_->Items(k).FieldName() == upper) return &Structure_->Items(k);
  return nullptr;
}

// --- field values -------------------------------------------------------------------------

void TDbfFile::RaiseInvalidFieldIndex(int32_t index) { throw EDbfError(Format(DbfStr::InvalidFieldIndex, index)); }
