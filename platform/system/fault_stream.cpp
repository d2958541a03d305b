/*
 * Implements the plan's counting and disk-space bookkeeping and the wrappers that consult it. Each
 * TFaultStream and TFaultFileSystem call asks Strike first, and a hit raises EStreamError (locks
 * answer lrFailed, unlocks false) before the inner call runs. Writes and preallocations reserve
 * bytes through TakeSpace; resizes, removals and renames return bytes through GiveBackSpace. The
 * per-name Taken map is shared by every wrapper holding the same plan.
 */
#include "platform/system/fault_stream.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"

bool TFaultPlan::Strike(Kind kind, const std::string& name) {
  // Only kinds in Kinds count, and FailAt 0 disables the plan. With OnlyFile set, only names
  // ending with it count.
  if ((Kinds & kind) == 0 || FailAt <= 0) return false;
  if (!OnlyFile.empty() && (name.size() < OnlyFile.size() || name.compare(name.size() - OnlyFile.size(), OnlyFile.size(), OnlyFile) != 0))
    return false;
  ++Count;
  // With FailAt 3, the third matching operation fails; with Persistent set, every later one fails
  // too.
  bool fail = Count == FailAt || (Persistent && Count > FailAt);
  if (fail && Kill) std::raise(SIGKILL);
  if (fail) Fired = true;
  return fail;
}

int64_t TFaultPlan::TakeSpace(const std::string& name, int64_t taken, int64_t end, bool whole) {
  // A negative SpaceLeft means no limit, and nameless streams are not charged. try_emplace records
  // the size the file had when it was first seen.
  if (SpaceLeft < 0 || name.empty()) return end;
  int64_t& now = Taken.try_emplace(name, taken).first->second;
  if (end <= now) return end;
  // With 100 bytes taken, SpaceLeft 50 and end 200, reach is 150. With whole set, nothing is
  // taken; otherwise SpaceLeft drops to 0.
  const int64_t reach = std::min(end, now + SpaceLeft);
  if (whole && reach < end) return reach;
  SpaceLeft -= reach - now;
  now = reach;
  return reach;
}

void TFaultPlan::GiveBackSpace(const std::string& name, int64_t end) {
  auto it = Taken.find(name);
  if (it == Taken.end()) return;
  // Only shrinking returns space: taken 150 cut to 100 adds 50 to SpaceLeft. An end of -1 returns
  // all of it and forgets the name.
  if (end < 0 || end < it->second) {
    if (SpaceLeft >= 0) SpaceLeft += it->second - std::max<int64_t>(end, 0);
    it->second = std::max<int64_t>(end, 0);
  }
  if (end < 0) Taken.erase(it);
}

void TFaultStream::RaiseNoSpace() {
  throw EStreamError(Format("Write error on file %s. %s", Name().c_str(), std::strerror(ENOSPC)));
}

void TFaultStream::SetSize(int64_t size) {
  if (Plan_->Strike(TFaultPlan::fkTruncate, Name())) throw EStreamError("Injected resize failure on " + Name());
  Inner_->SetSize(size);
  // Space is returned only after the inner resize succeeded.
  Plan_->GiveBackSpace(Name(), size);
}

void TFaultStream::Preallocate(int64_t end) {
  // A preallocation takes all of its space or none, and fails before touching the file.
  if (Plan_->TakeSpace(Name(), Inner_->Size(), end, true) < end) RaiseNoSpace();
  Inner_->Preallocate(end);
}

int32_t TFaultStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (Plan_->Strike(TFaultPlan::fkRead, Name())) throw EStreamError("Injected read failure on " + Name());
  return Inner_->ReadAt(offset, buffer, count);
}

int32_t TFaultStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (Plan_->Strike(TFaultPlan::fkWrite, Name())) throw EStreamError("Injected write failure on " + Name());
  // A negative count needs no space.
  const int64_t end = offset + std::max(count, 0);
  const int64_t reach = Plan_->TakeSpace(Name(), Inner_->Size(), end);
  if (reach < end) {
    // A full disk takes the bytes that fit, then fails.
    if (reach > offset) Inner_->WriteAt(offset, buffer, static_cast<int32_t>(reach - offset));
    RaiseNoSpace();
  }
  return Inner_->WriteAt(offset, buffer, count);
}

TLockResult TFaultStream::LockRange(uint64_t offset, uint64_t length) {
  if (Plan_->Strike(TFaultPlan::fkLock, Name())) return TLockResult::lrFailed;
  return Inner_->LockRange(offset, length);
}

bool TFaultStream::UnlockRange(uint64_t offset, uint64_t length) {
  if (Plan_->Strike(TFaultPlan::fkLock, Name())) return false;
  return Inner_->UnlockRange(offset, length);
}

void TFaultStream::Flush() {
  // Flushes count under fkTruncate, together with resizes.
  if (Plan_->Strike(TFaultPlan::fkTruncate, Name())) throw EStreamError("Injected flush failure on " + Name());
  Inner_->Flush();
}

void TFaultStream::Sync() {
  if (Plan_->Strike(TFaultPlan::fkSync, Name())) throw EStreamError("Injected sync failure on " + Name());
  Inner_->Sync();
}

void TFaultFileSystem::Check(const char* what, const std::string& name) {
  if (Plan_->Strike(TFaultPlan::fkFile, name)) throw EStreamError(std::string("Injected ") + what + " failure on " + name);
}

std::unique_ptr<TStream> TFaultFileSystem::OpenStream(const std::string& name, TFileMode mode, TShareMode share) {
  // An empty name is opened without counting, but its stream is still wrapped.
  if (!name.empty()) Check("open", name);
  return std::make_unique<TFaultStream>(TFileSystem::OpenStream(name, mode, share), Plan_);
}

std::string TFaultFileSystem::FindFile(const std::string& name) {
  Check("lookup", name);
  return TFileSystem::FindFile(name);
}

void TFaultFileSystem::RemoveFile(const std::string& name) {
  Check("remove", name);
  TFileSystem::RemoveFile(name);
  // The space is returned only once the remove succeeded.
  Plan_->GiveBackSpace(name, -1);
}

void TFaultFileSystem::RenameFile(const std::string& from, const std::string& to) {
  Check("rename", from);
  TFileSystem::RenameFile(from, to);
  // The file that had the name gives its space back; the renamed one keeps what it takes.
  Plan_->GiveBackSpace(to, -1);
  auto moved = Plan_->Taken.find(from);
  if (moved != Plan_->Taken.end()) {
    Plan_->Taken[to] = moved->second;
    Plan_->Taken.erase(moved);
  }
}

void TFaultFileSystem::LinkOrCopyFile(const std::string& from, const std::string& to) {
  Check("link", from);
  TFileSystem::LinkOrCopyFile(from, to);
}

bool TFaultFileSystem::SameFile(const std::string& a, const std::string& b) {
  Check("lookup", a);
  return TFileSystem::SameFile(a, b);
}

TFileIdentity TFaultFileSystem::IdentityOf(const std::string& name) {
  Check("lookup", name);
  return TFileSystem::IdentityOf(name);
}

void TFaultFileSystem::SyncFolder(const std::string& folder) {
  Check("folder sync", folder);
  TFileSystem::SyncFolder(folder);
}

std::string TFaultFileSystem::LinkTarget(const std::string& name) {
  Check("lookup", name);
  return TFileSystem::LinkTarget(name);
}

void TFaultFileSystem::TakePermissions(const std::string& name, const std::string& replacement) {
  Check("permissions", replacement);
  TFileSystem::TakePermissions(name, replacement);
}
