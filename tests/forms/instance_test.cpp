#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "forms_test_util.h"
#include "platform/forms/instance.h"
#include "test_util.h"

namespace {

// A title of this test process only.
std::string UniqueTitle(const char* what) { return std::string("Test ") + what + "/" + std::to_string(getpid()); }

// The search runs on another thread, as a second program would; this thread serves.
bool SearchFromAnotherThread(const std::string& title) {
  auto search = std::async(std::launch::async, [title] { return SignalRunningInstance("TApplication", title); });
  WaitFor([&] { return search.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return search.get();
}

// Leaves a socket file as a killed listener would: bound, then closed.
void LeaveDeadSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

}  // namespace

TEST(Instance, ASecondStartFindsTheFirstEvenWhereAKilledInstanceLeftItsSocket) {
  TTestApplication t;
  for (bool killedBefore : {false, true}) {
    const std::string title = UniqueTitle(killedBefore ? "stale" : "found");
    if (killedBefore) LeaveDeadSocket(InstanceSocketName("TApplication", title));
    EXPECT_FALSE(SearchFromAnotherThread(title));
    TInstanceServer server;
    int requests = 0;
    ASSERT_TRUE(server.Listen("TApplication", title, [&] { ++requests; }));
    EXPECT_TRUE(SearchFromAnotherThread(title));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(SearchFromAnotherThread(UniqueTitle("other")));

    TInstanceServer second;  // a live listener's name is never taken over
    EXPECT_FALSE(second.Listen("TApplication", title, [] {}));
    EXPECT_TRUE(SearchFromAnotherThread(title));
    EXPECT_EQ(requests, 2);
  }
}

// Sets an environment variable for the life of the object.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : Name_(name) {
    if (const char* old = getenv(name)) Old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() { Old_.empty() ? unsetenv(Name_) : setenv(Name_, Old_.c_str(), 1); }

 private:
  const char* Name_;
  std::string Old_;
};

TEST(Instance, NamesLiveInAPrivateFolderAndDifferPerTitle) {
  TTempDir dir;
  TScopedEnv runtime("XDG_RUNTIME_DIR", "relative/path");
  TScopedEnv tmp("TMPDIR", dir.Path());
  std::string name = InstanceSocketName("TApplication", "Uptally");
  EXPECT_EQ(name, dir.Path() + "/uptally-" + std::to_string(geteuid()) + "/TApplication-Uptally");
  struct stat info {};
  ASSERT_EQ(stat(name.substr(0, name.rfind('/')).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(InstanceSocketName("TApplication", "Up tally"), InstanceSocketName("TApplication", "Up_tally"));
  EXPECT_EQ(InstanceSocketName("TApplication", "a/../b").find("/../"), std::string::npos);

  // A folder that others may enter is not used.
  chmod(name.substr(0, name.rfind('/')).c_str(), 0777);
  EXPECT_EQ(InstanceSocketName("TApplication", "Uptally"), "");
}
