// A stream wrapper for tests that makes the Nth operation of chosen kinds fail.
//
// All streams sharing one TFaultPlan count together, so a plan can cover every file a table
// operation touches (table, memo, index). When the count of matching operations reaches
// FailAt, that operation fails: reads, writes and resizes raise EStreamError, locks answer
// lrFailed. Later operations succeed again unless Persistent is set.
#pragma once

#include <memory>

#include "platform/system/stream.h"

struct TFaultPlan {
  enum Kind : unsigned { fkRead = 1, fkWrite = 2, fkTruncate = 4, fkLock = 8, fkAll = 15 };
  unsigned Kinds = fkAll;
  int FailAt = 0;        // 1-based; 0 = never fail
  bool Persistent = false;
  int Count = 0;         // matching operations seen so far
  bool Fired = false;    // a failure was injected
};

class TFaultStream : public TStream {
 public:
  TFaultStream(std::unique_ptr<TStream> inner, std::shared_ptr<TFaultPlan> plan)
      : Inner_(std::move(inner)), Plan_(std::move(plan)) {}

  const std::string& Name() const override { return Inner_->Name(); }
  int64_t Size() override { return Inner_->Size(); }
  void SetSize(int64_t size) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  TLockResult LockRange(uint64_t offset, uint64_t length) override;
  bool UnlockRange(uint64_t offset, uint64_t length) override;
  void Flush() override { Inner_->Flush(); }
  void SetCaching(bool on) override { Inner_->SetCaching(on); }

 private:
  // True when this operation of the given kind is to fail.
  bool Strike(TFaultPlan::Kind kind);

  std::unique_ptr<TStream> Inner_;
  std::shared_ptr<TFaultPlan> Plan_;
};
