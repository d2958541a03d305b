// Work run in a child process that a fault plan kills (SIGKILL) at a chosen file operation:
// what a killed process leaves on disk, for the tests of atomic file changes; and tests whose
// file operations a fault plan fails. The plan sees the file operations of the tables made in
// the context handed out (its file system goes through the plan).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "child_kill.h"
#include "dbf/dbf_context.h"
#include "platform/system/fault_stream.h"
#include "platform/system/stream_factory.h"

// Runs `work` in a child process, with `context` whose file system goes through a fault plan
// that fails nothing yet; `work` makes its tables in that context and arms the plan (FailAt,
// Kill) once it has got as far as it wants to run unharmed. Returns whether the child was
// killed; otherwise it must have finished its work (a failure is reported to the test).
inline bool KilledInChild(const std::function<void(TFaultPlan& plan, const TDbfContext& context)>& work,
                          TDbfContext context = {}) {
  return KilledInChildProcess([&] {
    auto plan = std::make_shared<TFaultPlan>();
    context.FileSystem = std::make_shared<TFaultFileSystem>(plan);
    work(*plan, context);
  });
}

// A test whose tables are made in Context, whose file operations go through a fault plan made
// for each test and failing nothing until the test arms it.
class TFaultPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plan = std::make_shared<TFaultPlan>();
    Context.FileSystem = std::make_shared<TFaultFileSystem>(Plan);
  }
  std::shared_ptr<TFaultPlan> Plan;
  TDbfContext Context;
};
