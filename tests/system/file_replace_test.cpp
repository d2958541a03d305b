/*
 * Checks replacing a file's contents through a temporary file beside it, which is then renamed
 * over the target: ReplaceFileContents writes given text, and ReplaceFile takes a file system and
 * a TWriteContents callback. The tests expect the mode and symbolic links to survive and errors to
 * name the file. With a TFaultFileSystem failing or killing the process at the nth operation, the
 * folder must then hold either the whole old file or the whole new one, and nothing else.
 */
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "child_kill.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/file_replace.h"
#include "test_util.h"

namespace {

std::string Text(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  return std::string(bytes.begin(), bytes.end());
}

// Counts the folder's entries, to prove that no temporary file was left beside the target.
size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Masking with 07777 drops the file-type bits, so the result compares directly with plain
// permissions such as 0644.
mode_t ModeOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(name.c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

// Puts `text` into a replacement in two writes, so that a failure can fall between them.
TWriteContents WriteInTwo(const std::string& text) {
  return [text](TStream& stream) {
    const size_t half = text.size() / 2;
    stream.WriteAt(0, text.data(), static_cast<int32_t>(half));
    stream.WriteAt(static_cast<int64_t>(half), text.data() + half, static_cast<int32_t>(text.size() - half));
  };
}

// Different lengths and letters make a half-written or mixed file differ from both the old and the
// new contents.
const std::string kOld(3000, 'o');
const std::string kNew(7000, 'n');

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
  // The two entries are the file and the link.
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
  // The only entry left is the folder itself, and its contents are untouched.
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  EXPECT_EQ(Text(folder + "/inside"), "a");
}

TEST(FileReplace, AFailureAtEveryStepLeavesTheOldFileOrTheNewOneWhole) {
  TTempDir dir;
  const std::string name = dir / "metrics.prom";
  auto plan = std::make_shared<TFaultPlan>();
  TFaultFileSystem fileSystem(plan);
  std::set<std::string> failedSteps;
  bool done = false;
  // Each round fails the nth operation counted by the plan, until one replace completes. The
  // renamed flag tells whether the new file was already in place when the failure came.
  for (int n = 1; !done; ++n) {
    ASSERT_LT(n, 50) << "the replace never succeeds";
    WriteFileBytes(name, std::vector<uint8_t>(kOld.begin(), kOld.end()));
    *plan = TFaultPlan{};
    plan->FailAt = n;
    bool renamed = false;
    try {
      ReplaceFile(fileSystem, name, WriteInTwo(kNew), &renamed);
      done = true;
    } catch (const EStreamError& error) {
      ASSERT_TRUE(plan->Fired) << error.what();
      const std::string what = error.what();
      // The message text before " failure" names the failed step; each of the six steps listed
      // below must have been hit in some round.
      failedSteps.insert(what.substr(0, what.find(" failure")));
    }
    EXPECT_EQ(Text(name), renamed ? kNew : kOld) << "failing operation " << n;
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "failing operation " << n;
  }
  for (const char* step : {"Injected open", "Injected permissions", "Injected write", "Injected sync",
                           "Injected rename", "Injected folder sync"})
    EXPECT_EQ(failedSteps.count(step), 1u) << step;
}

TEST(FileReplace, AKillAtEveryStepLeavesTheOldFileOrTheNewOneWhole) {
  TTempDir dir;
  const std::string name = dir / "uptally.ini";
  bool killed = true;
  std::set<std::string> leftByKills;
  for (int n = 1; killed; ++n) {
    ASSERT_LT(n, 50) << "the replace never finishes";
    WriteFileBytes(name, std::vector<uint8_t>(kOld.begin(), kOld.end()));
    // The child's plan kills the process instead of throwing; the loop ends with the first run
    // that finishes without being killed.
    killed = KilledInChildProcess([&] {
      auto plan = std::make_shared<TFaultPlan>();
      plan->Kill = true;
      plan->FailAt = n;
      TFaultFileSystem fileSystem(plan);
      ReplaceFile(fileSystem, name, WriteInTwo(kNew));
    });
    const std::string text = Text(name);
    EXPECT_TRUE(text == kOld || text == kNew) << "killed at operation " << n << ": " << text.size() << " bytes";
    if (killed) leftByKills.insert(text == kOld ? "old" : "new");
    // What a killed replace leaves beside the file is taken over by the next one.
    ReplaceFileContents(name, "after\n");
    EXPECT_EQ(Text(name), "after\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "killed at operation " << n;
  }
  // Killed before the rename the old file stays, after it the new one is in place.
  EXPECT_EQ(leftByKills, (std::set<std::string>{"old", "new"}));
}
