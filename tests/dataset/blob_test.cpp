// Memo and blob fields through TDbfBlobStream: contents of every awkward size round-trip, an
// empty text is block 0, and a cancelled edit leaves the memo as it was.
#include <gtest/gtest.h>

#include "dataset/dbf_blob.h"
#include "dataset_test_util.h"
#include "platform/data/dbconsts.h"
#include "platform/data/errordisplay.h"
#include "test_util.h"

namespace {

std::string Bytes(size_t n, int seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251 + 1);
  return s;
}

int32_t BlockOf(TDbf& dbf, const std::string& field) {
  const int32_t k = dbf.DbfFile()->FindField(field)->Index();
  std::vector<uint8_t> record(static_cast<size_t>(dbf.DbfFile()->RecordLength()));
  dbf.DbfFile()->FetchPage(dbf.PhysicalRecNo(), record.data());
  int32_t block = 0;
  dbf.DbfFile()->ReadFieldValue(k, ftInteger, &block, record.data());
  return block;
}

}  // namespace

TEST(DbfBlobs, ContentsOfEverySizeRoundTrip) {
  const size_t sizes[] = {0, 1, 511, 512, 513, 100000};
  for (int32_t level : {3, 4, 7}) {
    TTempDir dir;
    MakeTableWithRows(dir.Path(), "t.dbf", {{"N", 'N', 3}, {"NOTES", 'M', 10}, {"DATA", 'B', 10}}, {}, level);
    auto dbf = DbfOn(dir.Path(), "t.dbf", true);
    dbf->Open();
    for (size_t i = 0; i < std::size(sizes); ++i) {
      dbf->Append();
      dbf->FieldByName("N").SetAsInteger(static_cast<int32_t>(i));
      std::string text = Bytes(sizes[i], static_cast<int>(i));  // no NUL, no 1A 1A pair
      dbf->FieldByName("NOTES").SetAsString(std::string(sizes[i], 'x'));
      dbf->FieldByName("DATA").SetAsString(level == 3 ? std::string(sizes[i], 'y') : text);
      dbf->Post();
    }
    dbf->Close();
    dbf->Open();
    for (size_t i = 0; i < std::size(sizes); ++i, dbf->Next()) {
      SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(sizes[i]));
      EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), std::string(sizes[i], 'x'));
      EXPECT_EQ(dbf->FieldByName("DATA").AsString(), level == 3 ? std::string(sizes[i], 'y') : Bytes(sizes[i], int(i)));
      EXPECT_EQ(dbf->FieldByName("NOTES").IsNull(), sizes[i] == 0);
    }
  }
}

TEST(DbfBlobs, EmptyTextIsBlockZeroAndCancelKeepsTheOldMemo) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NOTES", 'M', 10}}, {});
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->Open();
  dbf->Append();
  dbf->FieldByName("NOTES").SetAsString("first text");
  dbf->Post();
  const int32_t first = BlockOf(*dbf, "NOTES");
  EXPECT_EQ(first, 1);

  dbf->Edit();
  dbf->FieldByName("NOTES").SetAsString("second");
  dbf->Cancel();
  EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), "first text");
  EXPECT_EQ(BlockOf(*dbf, "NOTES"), first);

  dbf->Edit();
  dbf->FieldByName("NOTES").SetAsString(std::string(600, 'z'));  // longer: new blocks at the end
  dbf->Post();
  EXPECT_GT(BlockOf(*dbf, "NOTES"), first);
  dbf->Edit();
  dbf->FieldByName("NOTES").Clear();
  dbf->Post();
  EXPECT_EQ(BlockOf(*dbf, "NOTES"), 0);
  EXPECT_TRUE(dbf->FieldByName("NOTES").IsNull());
  EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), "");
}

TEST(DbfBlobs, StreamModes) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NOTES", 'M', 10}}, {});
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->Open();
  dbf->Append();
  dbf->FieldByName("NOTES").SetAsString("hello world");
  dbf->Post();
  TField& notes = dbf->FieldByName("NOTES");
  EXPECT_EQ(ErrorOf([&] { dbf->CreateBlobStream(notes, bmWrite); }), DbConsts::NotEditing);
  EXPECT_EQ(ErrorOf([&] { dbf->CreateBlobStream(dbf->FieldByName("NOTES"), bmRead)->Flush(); }), "");

  dbf->Edit();
  {
    auto stream = dbf->CreateBlobStream(notes, bmReadWrite);  // starts with the contents
    EXPECT_EQ(stream->Size(), 11);
    stream->Seek(6);
    stream->Write("there", 5);
  }  // released: written back
  EXPECT_EQ(notes.AsString(), "hello there");
  {
    auto stream = dbf->CreateBlobStream(notes, bmWrite);
    stream->Write("bye", 3);
    stream->Flush();  // cut at the position
  }
  dbf->Post();
  EXPECT_EQ(notes.AsString(), "bye");
}

// A stream kept past its dataset (destroyed, or closed and opened again with new fields) owes
// a write back it can no longer make: releasing it touches nothing of the dataset and reports
// that the edit is gone; the table keeps what was posted.
TEST(DbfBlobs, AStreamOutlivingItsDatasetWritesNothingBack) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NOTES", 'M', 10}}, {});
  std::vector<std::string> shown;
  SetErrorDisplay([&](const std::exception& e) { shown.push_back(e.what()); });
  std::unique_ptr<TStream> kept, keptOverClose;
  {
    auto dbf = DbfOn(dir.Path(), "t.dbf", true);
    dbf->Open();
    dbf->Append();
    dbf->FieldByName("NOTES").SetAsString("posted");
    dbf->Post();
    dbf->Edit();
    keptOverClose = dbf->CreateBlobStream(dbf->FieldByName("NOTES"), bmWrite);
    keptOverClose->Write("lost", 4);
    dbf->Close();  // the default fields go with the table
    dbf->Open();
    dbf->Edit();
    keptOverClose.reset();  // the new edit is not the stream's
    EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), "posted");
    dbf->Cancel();
    dbf->Edit();
    kept = dbf->CreateBlobStream(dbf->FieldByName("NOTES"), bmReadWrite);
    kept->Write("gone", 4);
  }
  EXPECT_EQ(ErrorOf([&] { kept->Flush(); }), DbConsts::NotEditing);
  kept->Write("more", 4);
  kept.reset();
  SetErrorDisplay(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{DbConsts::NotEditing, DbConsts::NotEditing}));
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->Open();
  EXPECT_EQ(Column(*dbf, "NOTES"), "posted,");
}
