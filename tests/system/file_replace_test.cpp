#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"
#include "test_util.h"

namespace {

std::string Text(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  return std::string(bytes.begin(), bytes.end());
}

size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

mode_t ModeOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(name.c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

}  // namespace

TEST(FileReplace, NewContentsKeepTheModeAndTheLinkAndLeaveNothingBeside) {
  TTempDir dir;
  const std::string name = dir / "uptally.ini";
  ReplaceFileContents(name, "first\n");
  EXPECT_EQ(Text(name), "first\n");
  EXPECT_EQ(ModeOf(name), 0644u);

  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  ReplaceFileContents(name, "second\n");
  EXPECT_EQ(Text(name), "second\n");
  EXPECT_EQ(ModeOf(name), 0600u);

  // Through a symbolic link the file it names is replaced and the link stays a link.
  const std::string link = dir / "link.ini";
  std::filesystem::create_symlink(name, link);
  ReplaceFileContents(link, "third\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Text(name), "third\n");
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(FileReplace, AFailureNamesTheFileKeepsTheOldOneAndLeavesNothing) {
  TTempDir dir;
  // No such folder: the temporary file cannot be made.
  const std::string missing = dir / "gone/export.csv";
  try {
    ReplaceFileContents(missing, "x");
    FAIL() << "no error";
  } catch (const EStreamError& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
  // A folder in the way: written, then the rename fails; the temporary file goes again.
  const std::string folder = dir / "export.csv";
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder + "/inside", {'a'});
  EXPECT_THROW(ReplaceFileContents(folder, "x"), EStreamError);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  EXPECT_EQ(Text(folder + "/inside"), "a");
}
