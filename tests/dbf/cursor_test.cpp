/*
 * Checks that TDbfCursor walks records in physical order. On an empty table it cannot step, and
 * stepping past the last record leaves Current at count + 1 (4 with three rows). A mark beyond the
 * end is clamped to that same position, and after an append the position mark shows the new record
 * 4. Also checks that TVirtualCursor's stepping and record lookup throw EAbstractError, while its
 * key and range calls return defaults or do nothing.
 */
#include <gtest/gtest.h>

#include "dbf/dbf_cursor.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

TEST(Cursor, WalksPhysicalOrder) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 4}});
  TDbfCursor c(t.get());
  c.ToAfterLast();
  EXPECT_EQ(c.Current, 0);  // empty table
  EXPECT_FALSE(c.StepForward());
  c.ToBeforeFirst();
  EXPECT_FALSE(c.StepBack());
  for (int i = 0; i < 3; ++i) AppendTexts(*t, {"r"});
  EXPECT_EQ(c.OrderCount(), 3);
  c.ToBeforeFirst();
  EXPECT_TRUE(c.StepForward());
  EXPECT_EQ(c.RecordAtCursor(), 1);
  c.MoveToRecord(3);
  EXPECT_FALSE(c.StepForward());
  EXPECT_EQ(c.Current, 4);
  EXPECT_FALSE(c.StepForward());
  EXPECT_EQ(c.Current, 4);
  EXPECT_TRUE(c.StepBack());
  EXPECT_EQ(c.Current, 3);
  c.MoveToMark(9);  // beyond the end, as after another process packed
  EXPECT_FALSE(c.StepForward());
  EXPECT_EQ(c.Current, 4);
  AppendTexts(*t, {"new"});
  c.NoteAppended(0, nullptr);
  EXPECT_EQ(c.PositionMark(), 4);
}

TEST(Cursor, BaseSlotsWithoutBodyRaiseAndDefaultsAnswer) {
  TVirtualCursor base(nullptr);
  EXPECT_THROW(base.StepForward(), EAbstractError);
  EXPECT_THROW(base.RecordAtCursor(), EAbstractError);
  double number = 0;
  std::string text;
  EXPECT_EQ(base.KeyFromValue(TKeyVariant{int64_t{5}}, number, text), nullptr);
  const char* key = "abc";
  EXPECT_EQ(base.KeyFromText(key, nullptr), key);
  EXPECT_FALSE(base.SeekKey(key, 1));
  base.DropRange();
  base.MarkRangeStart();
  base.MarkRangeEnd();
}
