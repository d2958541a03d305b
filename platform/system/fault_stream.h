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
//
// A plan can also model a full disk: with SpaceLeft set, the files may take only that many more
// bytes. A write or preallocation that needs more fails as the disk does ("No space left on
// device"), a write after putting down the bytes that fit; cutting, removing or replacing a
// file gives its space back.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/system/stream.h"
#include "platform/system/stream_factory.h"

struct TFaultPlan {
  enum Kind : unsigned { fkRead = 1, fkWrite = 2, fkTruncate = 4, fkLock = 8, fkSync = 16, fkFile = 32, fkAll = 63 };
  unsigned Kinds = fkAll;
  int FailAt = 0;        // 1-based; 0 = never fail
  std::string OnlyFile;  // when set, only operations on files whose name ends with it count
  bool Persistent = false;
  bool Kill = false;     // end the process (SIGKILL) instead of failing
  int Count = 0;         // matching operations seen so far
  bool Fired = false;    // a failure was injected
  int64_t SpaceLeft = -1;  // bytes the files may still take; -1: no limit
  std::map<std::string, int64_t> Taken;  // per file name: the bytes it takes

  // True when this operation of the given kind on the file `name` is to fail (or kills the
  // process).
  bool Strike(Kind kind, const std::string& name);
  // With a limit: the file `name` (taking `taken` bytes when first seen) is to take `end`
  // bytes. Returns the end it may reach, which is less than `end` when the disk is full; the
  // space up to there is taken, or with `whole` none unless all of it fits.
  int64_t TakeSpace(const std::string& name, int64_t taken, int64_t end, bool whole = false);
  // The file `name` now takes at most `end` bytes (-1: it is gone).
  void GiveBackSpace(const std::string& name, int64_t end);
};

class TFaultStream : public TStream {
 public:
  TFaultStream(std::unique_ptr<TStream> inner, std::shared_ptr<TFaultPlan> plan)
      : Inner_(std::move(inner)), Plan_(std::move(plan)) {}

  const std::string& Name() const override { return Inner_->Name(); }
  void NoteRenamed(const std::string& name) override { Inner_->NoteRenamed(name); }
  int64_t Size() override { return Inner_->Size(); }
  void SetSize(int64_t size) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  TLockResult LockRange(uint64_t offset, uint64_t length) override;
  bool UnlockRange(uint64_t offset, uint64_t length) override;
  void Flush() override;
  void Sync() override;
  void SetCaching(bool on) override { Inner_->SetCaching(on); }
  void Preallocate(int64_t end) override;
  TFileIdentity Identity() override { return Inner_->Identity(); }

 private:
  [[noreturn]] void RaiseNoSpace();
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
  std::string LinkTarget(const std::string& name) override;
  void TakePermissions(const std::string& name, const std::string& replacement) override;

 private:
  void Check(const char* what, const std::string& name);

  std::shared_ptr<TFaultPlan> Plan_;
};
