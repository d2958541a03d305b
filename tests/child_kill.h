// Running a piece of a test in a child process that a fault plan may kill.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

// Starts `work` in a child process, which ends with exit code 0 when it returns and 1 when it
// raises (the error is printed).
inline pid_t SpawnChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 1;
    }
    _exit(code);
  }
  return child;
}

// Runs `work` in a child process. Returns whether the child was killed (SIGKILL); otherwise it
// must have finished its work (an exception or another end is reported to the test).
inline bool KilledInChildProcess(const std::function<void()>& work) {
  const pid_t child = SpawnChild(work);
  int status = 0;
  waitpid(child, &status, 0);
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the child failed";
  return killed;
}
