/*
 * Checks the path helpers: splitting and rewriting names as pure strings, and finding an existing
 * file whose name differs only in letter case.
 */
#include <gtest/gtest.h>

#include "platform/system/paths.h"
#include "test_util.h"

TEST(Paths, NameParts) {
  EXPECT_EQ(ExtractFilePath("/a/b/t.dbf"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/t.dbf"), "t.dbf");
  // The extension is taken only from the last component, so the dot in the folder "a.b" does not
  // count, and ChangeFileExt then simply appends.
  EXPECT_EQ(ExtractFileExt("/a.b/t"), "");
  EXPECT_EQ(ChangeFileExt("/a/b/t.dbf", ".dbt"), "/a/b/t.dbt");
  EXPECT_EQ(ChangeFileExt("/a.b/t", ".mdx"), "/a.b/t.mdx");
  EXPECT_EQ(ExpandFileName("/a/./b/../c//t.dbf"), "/a/c/t.dbf");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
}

TEST(Paths, ExistingFilesAreFoundWithoutRegardToCase) {
  TTempDir dir;
  WriteFileBytes(dir / "UPTALLY.DBF", {1});
  EXPECT_EQ(FindExistingFile(dir / "UPTALLY.DBF"), dir / "UPTALLY.DBF");
  EXPECT_EQ(FindExistingFile(dir / "uptally.dbf"), dir / "UPTALLY.DBF");
  EXPECT_EQ(FindExistingFile(dir / "other.dbf"), "");
  EXPECT_TRUE(RenameFileNamed(dir / "UPTALLY.DBF", dir / "x.dbf"));
  EXPECT_TRUE(DeleteFileNamed(dir / "x.dbf"));
  EXPECT_FALSE(FileExists(dir / "x.dbf"));
}
