// Fault injection for tests: a stream wrapper and a file system that make the Nth operation of
// chosen kinds fail, or stop the process right there.
//
// All streams and file systems sharing one TFaultPlan count together, so a plan can cover
// every file a table operation touches (table, memo, index) and the renames, removals, links
// and syncs around them. When the count of matching operations reaches FailAt, that operation
// fails: stream reads, writes, resizes and syncs and every file operation raise EStreamError,
// locks answer lrFailed (unlocks false). With Kill set the process ends there instead, by
// SIGKILL, before the operation is carried out: what a killed process leaves on disk. Later
// operations succeed again unless Persistent is set.
#pragma once

#include <memory>

#include "platform/system/stream.h"
#include "platform/system/stream_factory.h"

struct TFaultPlan {
  enum Kind : unsigned { fkRead = 1, fkWrite = 2, fkTruncate = 4, fkLock = 8, fkSync = 16, fkFile = 32, fkAll = 63 };
  unsigned Kinds = fkAll;
  int FailAt = 0;        // 1-based; 0 = never fail
  bool Persistent = false;
  bool Kill = false;     // end the process (SIGKILL) instead of failing
  int Count = 0;         // matching operations seen so far
  bool Fired = false;    // a failure was injected

  // True when this operation of the given kind is to fail (or kills the process).
  bool Strike(Kind kind);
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
  void Flush() override;
  void Sync() override;
  void SetCaching(bool on) override { Inner_->SetCaching(on); }
  TFileIdentity Identity() override { return Inner_->Identity(); }

 private:
  std::unique_ptr<TStream> Inner_;
  std::shared_ptr<TFaultPlan> Plan_;
};

// The operating system's file system with every stream wrapped in a TFaultStream and every
// file operation (opening a stream included) counted as fkFile.
class TFaultFileSystem : public TFileSystem {
 public:
  explicit TFaultFileSystem(std::shared_ptr<TFaultPlan> plan) : Plan_(std::move(plan)) {}

  std::unique_ptr<TStream> OpenStream(const std::string& name, TFileMode mode, TShareMode share) override;
  std::string FindFile(const std::string& name) override;
  void RemoveFile(const std::string& name) override;
  void RenameFile(const std::string& from, const std::string& to) override;
  void LinkOrCopyFile(const std::string& from, const std::string& to) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  TFileIdentity IdentityOf(const std::string& name) override;
  void SyncFolder(const std::string& folder) override;

 private:
  void Check(const char* what, const std::string& name);

  std::shared_ptr<TFaultPlan> Plan_;
};
