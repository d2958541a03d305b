#include "platform/system/fault_stream.h"

#include <csignal>

#include "platform/system/exceptions.h"

bool TFaultPlan::Strike(Kind kind) {
  if ((Kinds & kind) == 0 || FailAt <= 0) return false;
  ++Count;
  bool fail = Count == FailAt || (Persistent && Count > FailAt);
  if (fail && Kill) std::raise(SIGKILL);
  if (fail) Fired = true;
  return fail;
}

void TFaultStream::SetSize(int64_t size) {
  if (Plan_->Strike(TFaultPlan::fkTruncate)) throw EStreamError("Injected resize failure on " + Name());
  Inner_->SetSize(size);
}

int32_t TFaultStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (Plan_->Strike(TFaultPlan::fkRead)) throw EStreamError("Injected read failure on " + Name());
  return Inner_->ReadAt(offset, buffer, count);
}

int32_t TFaultStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (Plan_->Strike(TFaultPlan::fkWrite)) throw EStreamError("Injected write failure on " + Name());
  return Inner_->WriteAt(offset, buffer, count);
}

TLockResult TFaultStream::LockRange(uint64_t offset, uint64_t length) {
  if (Plan_->Strike(TFaultPlan::fkLock)) return TLockResult::lrFailed;
  return Inner_->LockRange(offset, length);
}

bool TFaultStream::UnlockRange(uint64_t offset, uint64_t length) {
  if (Plan_->Strike(TFaultPlan::fkLock)) return false;
  return Inner_->UnlockRange(offset, length);
}

void TFaultStream::Flush() {
  if (Plan_->Strike(TFaultPlan::fkTruncate)) throw EStreamError("Injected flush failure on " + Name());
  Inner_->Flush();
}

void TFaultStream::Sync() {
  if (Plan_->Strike(TFaultPlan::fkSync)) throw EStreamError("Injected sync failure on " + Name());
  Inner_->Sync();
}

void TFaultFileSystem::Check(const char* what, const std::string& name) {
  if (Plan_->Strike(TFaultPlan::fkFile)) throw EStreamError(std::string("Injected ") + what + " failure on " + name);
}

std::unique_ptr<TStream> TFaultFileSystem::OpenStream(const std::string& name, TFileMode mode, TShareMode share) {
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
}

void TFaultFileSystem::RenameFile(const std::string& from, const std::string& to) {
  Check("rename", from);
  TFileSystem::RenameFile(from, to);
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
