// Blank records, appends, the lock-edit-commit cycle, the lock field and autoincrement values.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "dbf_test_util.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

// Reads field `field` of record recNo as a string into a buffer of the field size plus one for the
// terminator. Returns an empty string when ReadFieldValue reports no value.
std::string FieldText(TDbfFile& t, int32_t recNo, int32_t field) {
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  t.FetchPage(recNo, record.data());
  std::vector<char> text(static_cast<size_t>(t.Structure().Items(field).Size()) + 1);
  return t.ReadFieldValue(field, ftString, text.data(), record.data()) ? std::string(text.data()) : std::string();
}

// v starts at -1, so a read that does not set it returns -1.
int32_t FieldInt(TDbfFile& t, int32_t recNo, int32_t field) {
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  t.FetchPage(recNo, record.data());
  int32_t v = -1;
  t.ReadFieldValue(field, ftInteger, &v, record.data());
  return v;
}

}  // namespace

TEST(Records, BlankRecordIsBlanksAndZeros) {
  TTempDir dir;
  // The expected bytes: the deletion flag and C(3) are four blanks, I(4) and O(8) are 12 zero
  // bytes, and D(8) is eight blanks.
  auto t = CreateTable(dir / "t.dbf", flDBase7, {{"C", 'C', 3}, {"I", 'I', 4}, {"O", 'O', 8}, {"D", 'D', 8}});
  std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()), 0xEE);
  t->FillBlankRecord(record.data());
  std::vector<uint8_t> want = {' ', ' ', ' ', ' '};
  want.insert(want.end(), 12, 0);
  want.insert(want.end(), 8, ' ');
  EXPECT_EQ(record, want);
}

TEST(Records, AppendTakesTheNextFreeNumber) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}});
  for (int i = 1; i <= 5; ++i) AppendTexts(*t, {"r" + std::to_string(i)});
  t->CommitHeader();
  t->CloseDataFile();
  auto a = OpenTable(dir / "t.dbf", amShared);
  auto b = OpenTable(dir / "t.dbf", amShared);
  // b holds record 6 as if appending it, so a's append goes past it to 7. The count includes the
  // locked record 6.
  ASSERT_TRUE(b->AcquirePageLock(6, false));  // another user is appending record 6
  AppendTexts(*a, {"mine"});
  EXPECT_EQ(a->CountRecords(), 7);
  EXPECT_EQ(FieldText(*a, 7, 0), "mine");
  EXPECT_EQ(FieldText(*a, 5, 0), "r5");
}

TEST(Records, LockedRecordCannotBeEditedByAnother) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}})->CloseDataFile();
  auto a = OpenTable(dir / "t.dbf", amShared);
  auto b = OpenTable(dir / "t.dbf", amShared);
  AppendTexts(*a, {"first"});
  std::vector<uint8_t> record(9);
  // BeginRecordEdit locks record 1 and reads it into record. b's attempt throws RecordLocked and
  // reads nothing into its buffer.
  a->BeginRecordEdit(1, record.data());
  std::vector<uint8_t> other(9, 0);
  try {
    b->BeginRecordEdit(1, other.data());
    FAIL() << "edit of a locked record";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), DbfStr::RecordLocked);
  }
  EXPECT_EQ(other, std::vector<uint8_t>(9, 0));  // nothing read
  a->WriteFieldValue(0, ftString, record.data(), "changed");
  // The commit writes the record and frees it, so b can then begin its own edit. b releases its
  // lock at the end.
  EXPECT_TRUE(a->CommitRecordEdit(1, record.data()));
  b->BeginRecordEdit(1, other.data());  // free again
  // After the flag byte, "changed" is padded with a space to 8 bytes.
  EXPECT_EQ(std::string(other.begin() + 1, other.end()), "changed ");
  b->ReleasePageLock(1);
}

TEST(Records, InvalidRecordNumbersAreRefused) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}});
  AppendTexts(*t, {"one"});
  std::vector<uint8_t> record(9);
  // 0, -1 and one past the last record are refused by both BeginRecordEdit and CommitRecordEdit.
  for (int32_t n : {0, -1, 2}) {
    EXPECT_THROW(t->BeginRecordEdit(n, record.data()), EDbfError) << n;
    EXPECT_THROW(t->CommitRecordEdit(n, record.data()), EDbfError) << n;
  }
  t->CloseDataFile();
  auto bytes = ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(bytes[0], 0x03);  // the header was never overwritten
}

TEST(Records, EditStampsTheLockFieldAtOnce) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}, {"_DBASELOCK", 'C', 20}})->CloseDataFile();
  auto a = OpenTable(dir / "t.dbf", amShared);
  ASSERT_TRUE(a->HasLockField());
  AppendTexts(*a, {"x"});
  auto reader = OpenTable(dir / "t.dbf", amReadOnly);
  std::vector<uint8_t> before(static_cast<size_t>(reader->RecordLength()));
  reader->FetchPage(1, before.data());
  std::vector<uint8_t> record(before.size());
  a->BeginRecordEdit(1, record.data());
  std::vector<uint8_t> seen(before.size());
  reader->FetchPage(1, seen.data());  // written before the edit is committed
  const uint8_t* lock = seen.data() + a->LockFieldOffset();
  // The first two bytes of the lock field count edits and go up by one. Byte 5 holds the year
  // minus 1900 (mod 256), byte 6 the month, and from byte 8 the first 12 characters of the
  // computer name.
  EXPECT_EQ(GetLE16(lock), GetLE16(before.data() + a->LockFieldOffset()) + 1);
  TSystemTime now = LocalNow();
  EXPECT_EQ(lock[5], (now.Year - 1900) % 256);
  EXPECT_EQ(lock[6], now.Month);
  std::string name = DbfGlobals().ComputerName.substr(0, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lock) + 8, name.size()), name);
  a->ReleasePageLock(1);
}

TEST(Records, Level7AutoincrementCountsInTheDescriptor) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flDBase7, {{"NAME", 'C', 8}, {"ID", '+', 4}});
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  // The counter lies 40 bytes into the second 48-byte descriptor, which follows the first 68
  // header bytes.
  const size_t counter = 68 + 48 + 40;
  PutLE32(bytes.data() + counter, 10);
  WriteFileBytes(dir / "t.dbf", bytes);
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  AppendTexts(*t, {"a"});
  AppendTexts(*t, {"b"});
  // Appends start at the stored counter, giving 10 and 11. Each append writes the advanced counter
  // to disk at once, so it is 12 before any header commit.
  EXPECT_EQ(FieldInt(*t, 1, 1), 10);
  EXPECT_EQ(FieldInt(*t, 2, 1), 11);
  EXPECT_EQ(GetLE32(ReadFileBytes(dir / "t.dbf").data() + counter), 12u);
  t->CommitHeader();
  t->CloseDataFile();  // the header write keeps the counter
  EXPECT_EQ(GetLE32(ReadFileBytes(dir / "t.dbf").data() + counter), 12u);
}

TEST(Records, AutoincrementBelowLevel7NumbersAboveTheLargestValue) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}, {"ID", '+', 4}});
    AppendTexts(*t, {"a"});
    AppendTexts(*t, {"b"});
    // Below level 7 no counter is stored, and numbering starts at 1.
    EXPECT_EQ(FieldInt(*t, 1, 1), 1);
    EXPECT_EQ(FieldInt(*t, 2, 1), 2);
    // A value written by someone else moves the numbering on.
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    int32_t big = 40;
    t->WriteFieldValue(1, ftInteger, record.data(), &big);
    t->CommitRecordEdit(2, record.data());
    t->CommitHeader();
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  AppendTexts(*t, {"c"});
  // After record 2 is set to 40, the next append takes 41, one above the largest value in the
  // table.
  EXPECT_EQ(FieldInt(*t, 3, 1), 41);
  t->CloseDataFile();
  auto after = ReadFileBytes(dir / "t.dbf");
  // Bytes 32-96 are the two 32-byte field descriptors and the byte after them. The append wrote no
  // counter into them.
  EXPECT_TRUE(std::equal(bytes.begin() + 32, bytes.begin() + 97, after.begin() + 32));  // descriptors untouched
}

TEST(Records, DeletionNoticeAndCommitWriteTheFlag) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 8}});
  AppendTexts(*t, {"gone"});
  std::vector<uint8_t> record(9);
  t->BeginRecordEdit(1, record.data());
  // The flag is set in the buffer and NotifyRecordDeleted is called before the commit that writes
  // the record.
  record[0] = '*';
  t->NotifyRecordDeleted(1, record.data());
  t->CommitRecordEdit(1, record.data());
  std::vector<uint8_t> back(9);
  t->FetchPage(1, back.data());
  EXPECT_EQ(back[0], '*');
}
