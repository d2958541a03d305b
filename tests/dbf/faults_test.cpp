// A failing read, write, resize or lock at any step of creating, filling, committing and
// closing a table raises an error and leaves no crash or leak behind.
#include <gtest/gtest.h>

#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/memory_stream.h"
#include "platform/system/stream_factory.h"
#include "test_util.h"

namespace {

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    Plan = std::make_shared<TFaultPlan>();
    TEST_SetStreamFactory([plan = Plan](const std::string& name, TFileMode mode, TShareMode share) {
      return std::make_unique<TFaultStream>(DefaultStream(name, mode, share), plan);
    });
  }
  void TearDown() override { TEST_SetStreamFactory(nullptr); }

  // Runs `work` with the Nth operation failing, for N = 1, 2, ... until it succeeds without a
  // failure; returns how many runs failed.
  int FailEachStep(const std::function<void()>& work) {
    int failures = 0;
    for (int n = 1; n < 2000; ++n) {
      *Plan = TFaultPlan{};
      Plan->FailAt = n;
      try {
        work();
        if (!Plan->Fired) return failures;
        ADD_FAILURE() << "an injected failure at step " << n << " was not reported";
      } catch (const Exception&) {
        EXPECT_TRUE(Plan->Fired) << "step " << n;
        ++failures;
      }
    }
    ADD_FAILURE() << "never succeeded";
    return failures;
  }

  std::shared_ptr<TFaultPlan> Plan;
};

void MakeFilledTable(const std::string& name, TFileLevel level) {
  auto t = CreateTable(name, level, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}, {"ID", '+', 4}});
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->FillBlankRecord(record.data());
    t->WriteFieldValue(0, ftString, record.data(), "name");
    TMemoryStream memo;
    memo.Write("some memo text", 14);
    int32_t block = 0;
    t->MemoStore()->StoreMemo(block, 0, memo);
    t->WriteFieldValue(1, ftInteger, record.data(), &block);
    t->AppendRecord(record.data());
  }
  t->CommitHeader();
  t->CloseDataFile();
}

}  // namespace

TEST_F(FaultInjection, CreateFillCommitAndCloseReportEveryFailure) {
  TTempDir dir;
  for (TFileLevel level : {flDBase3, flDBase7}) {
    int failures = FailEachStep([&] { MakeFilledTable(dir / "t.dbf", level); });
    EXPECT_GT(failures, 10);
    Plan->FailAt = 0;
    auto t = OpenTable(dir / "t.dbf", amReadOnly);  // the last, clean run left a good table
    EXPECT_EQ(t->CountRecords(), 3);
  }
}

TEST_F(FaultInjection, OpeningAndReadingReportEveryFailure) {
  TTempDir dir;
  MakeFilledTable(dir / "t.dbf", flDBase4);
  int failures = FailEachStep([&] {
    auto t = OpenTable(dir / "t.dbf", amShared);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    for (int32_t n = 1; n <= t->CountRecords(); ++n) {
      t->FetchPage(n, record.data());
      int32_t block = 0;
      t->ReadFieldValue(1, ftInteger, &block, record.data());
      TMemoryStream memo;
      t->MemoStore()->LoadMemo(block, memo);
    }
    t->CloseDataFile();
  });
  EXPECT_GT(failures, 5);
}
