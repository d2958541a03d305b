// Work run in a child process that a fault plan kills (SIGKILL) at a chosen file operation:
// what a killed process leaves on disk, for the tests of atomic file changes; and tests whose
// file operations a fault plan fails.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "platform/system/fault_stream.h"
#include "platform/system/stream_factory.h"

// Runs `work` in a child process whose file operations go through a fault plan, installed
// before `work` starts and failing nothing yet; `work` arms it (FailAt, Kill) once it has got
// as far as it wants to run unharmed. Returns whether the child was killed; otherwise it must
// have finished its work (a failure is reported to the test).
inline bool KilledInChild(const std::function<void(TFaultPlan& plan)>& work) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    try {
      auto plan = std::make_shared<TFaultPlan>();
      TEST_SetFileSystem(std::make_shared<TFaultFileSystem>(plan));
      work(*plan);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the child failed";
  return killed;
}

// A test whose file operations go through a fault plan, installed for each test and failing
// nothing until the test arms it.
class TFaultPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plan = std::make_shared<TFaultPlan>();
    TEST_SetFileSystem(std::make_shared<TFaultFileSystem>(Plan));
  }
  void TearDown() override { TEST_SetFileSystem(nullptr); }
  std::shared_ptr<TFaultPlan> Plan;
};
