// Tags over the functions real tables are indexed on (UPPER, TRIM, keys of several parts):
// made by dbftool and by the engine, kept in line as records change, checked and rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/dbf_idxstr.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "test_util.h"

namespace {

// Names differ only in case in pairs, so UPPER puts Alice with ALICE and bob with Bob; Bob's birth
// day of 0 shows up in NAMEBORN as 18991230.
const std::vector<TPerson> kMixedCase = {
    {"bob", 1, 0, Day(1960, 1, 2)},  {"Alice", 2, 0, Day(1970, 5, 6)}, {"carol", 3, 0, Day(1980, 7, 8)},
    {"ALICE", 4, 0, Day(1965, 3, 4)}, {"Bob", 5, 0, 0},                {"dave", 6, 0, Day(1990, 9, 10)},
};

void MakeTable(const std::string& name) {
  TPeople people(name, amExclusiveNew, flDBase4);
  for (const TPerson& p : kMixedCase) people.Append(p);
  people.Table->CommitHeader();
}

// The message of the E that `action` raises.
template <class E, class F>
std::string MessageOf(F&& action) {
  try {
    action();
  } catch (const E& error) {
    return error.what();
  }
  return "<no error>";
}

// Runs dbftool and checks its exit code; on a mismatch it reports the arguments and the output,
// which it returns.
std::string Tool(const std::string& arguments, int expectedCode = 0) {
  std::string output;
  EXPECT_EQ(RunTool(arguments, &output), expectedCode) << arguments << "\n" << output;
  return output;
}

}  // namespace

TEST(ExpressionKeys, DbftoolIndexesUpperAndACompoundKeyThatMaintenanceKeepsInLine) {
  TTempDir dir;
  const std::string table = dir / "people.dbf";
  MakeTable(table);
  Tool("index " + table + " UNAME \"UPPER(NAME)\"");
  Tool("index " + table + " NAMEBORN \"UPPER(TRIM(NAME))+DTOS(BORN)\"");
  // The key length is the width of the expression: 10, and 10 + 8 whatever the names hold.
  EXPECT_EQ(Tool("tags " + table), "UNAME\tUPPER(NAME)\tC\t10\t-\t6\nNAMEBORN\tUPPER(TRIM(NAME))+DTOS(BORN)\tC\t18\t-\t6\n");
  // Within a run of equal keys, entries come in record order: ALICE 2 comes before ALICE 4.
  EXPECT_EQ(Tool("keys " + table + " UNAME"), "ALICE\t2\nALICE\t4\nBOB\t1\nBOB\t5\nCAROL\t3\nDAVE\t6\n");
  EXPECT_EQ(Tool("keys " + table + " NAMEBORN"),
            "ALICE19650304\t4\nALICE19700506\t2\nBOB18991230\t5\nBOB19600102\t1\nCAROL19800708\t3\nDAVE19900910\t6\n");
  Tool("check " + table);

  {
    TPeople people(OpenWithIndex(table));
    people.Edit(1, {"Zed", 1, 0, Day(1960, 1, 2)});
    people.Append({"aaron", 7, 0, Day(2000, 1, 1)});
    // Record 3 stays in both walks below, so a deleted record keeps its key in these tags.
    people.Delete(3);
    TIndexFile& index = *people.Index("UNAME");
    EXPECT_EQ(WalkTag(index, "UNAME"), (std::vector<int32_t>{7, 2, 4, 5, 3, 6, 1}));
    // In NAMEBORN the birth date breaks the tie, so ALICE 4 (1965) comes before ALICE 2 (1970).
    EXPECT_EQ(WalkTag(index, "NAMEBORN"), (std::vector<int32_t>{7, 4, 2, 5, 3, 6, 1}));
    ExpectIndexInLine(index);
    people.Table->CommitHeader();
  }
  Tool("check " + table);
  Tool("reindex " + table);
  EXPECT_EQ(Tool("keys " + table + " UNAME"),
            "AARON\t7\nALICE\t2\nALICE\t4\nBOB\t5\nCAROL\t3\nDAVE\t6\nZED\t1\n");
  Tool("check " + table);
}

TEST(ExpressionKeys, AnNdxFileOverUpperFollowsEditsAndCheckFindsAStaleKey) {
  TTempDir dir;
  const std::string table = dir / "people.dbf";
  const std::string ndx = dir / "uname.ndx";
  MakeTable(table);
  {
    TPeople people(OpenWithIndex(table));
    people.Table->AttachIndex(ndx, "UPPER(NAME)", ixExpression, true);
    people.Edit(2, {"aLiCe", 2, 0, 0});
    people.Append({"Eve", 8, 0, 0});
    ExpectIndexInLine(*people.Index(ndx));
    people.Table->CommitHeader();
  }
  EXPECT_EQ(Tool("keys " + table + " " + ndx), "ALICE\t2\nALICE\t4\nBOB\t1\nBOB\t5\nCAROL\t3\nDAVE\t6\nEVE\t7\n");
  Tool("check " + table + " " + ndx);
  // A change made without the index open leaves its key behind; check sees it, reindex mends it.
  {
    TPeople people(OpenWithIndex(table));
    // The .ndx is not attached here, so its entry for record 6 still holds DAVE while the record
    // now holds Abe.
    people.Edit(6, {"Abe", 6, 0, 0});
    people.Table->CommitHeader();
  }
  EXPECT_NE(Tool("check " + table + " " + ndx, 1).find("NOT in line"), std::string::npos);
  Tool("reindex " + table + " " + ndx);
  Tool("check " + table + " " + ndx);
}

TEST(ExpressionKeys, AKeyThatTheRecordDoesNotGiveIsRefused) {
  TPeople people("", amMemory, flDBase4);
  people.Append({"ann", 1, 0, 0});
  // RECNO() and DATE() give keys that the record's fields alone do not decide, so both are refused
  // with the same message.
  for (const char* expression : {"STR(RECNO(),8)", "DTOS(DATE())+NAME"}) {
    EXPECT_EQ(MessageOf<EDbfError>([&] { people.Table->AttachIndex("BAD", expression, ixExpression, true); }),
              Format(IdxStr::KeyNotOfRecord, expression))
        << expression;
  }
  // SPACE(QTY) is refused earlier, by the parser, because the width of its key would change from
  // record to record.
  EXPECT_EQ(MessageOf<EParserException>([&] { people.Table->AttachIndex("BAD", "SPACE(QTY)", ixExpression, true); }),
            "The width of a text key cannot depend on the record: give SPACE, REPLICATE, PADL, PADR and STR a "
            "constant width");
  // DELETED() in a key means deleting a record has to rewrite its key, which ExpectIndexInLine
  // then checks.
  people.Table->AttachIndex("DEL", "IIF(DELETED(),'*',' ')+UPPER(NAME)", ixExpression, true);
  people.Delete(1);
  ExpectIndexInLine(*people.Index("DEL"));
}
