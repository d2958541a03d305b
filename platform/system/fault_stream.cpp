#include "platform/system/fault_stream.h"

#include "platform/system/exceptions.h"

bool TFaultStream::Strike(TFaultPlan::Kind kind) {
  if ((Plan_->Kinds & kind) == 0 || Plan_->FailAt <= 0) return false;
  ++Plan_->Count;
  bool fail = Plan_->Count == Plan_->FailAt || (Plan_->Persistent && Plan_->Count > Plan_->FailAt);
  if (fail) Plan_->Fired = true;
  return fail;
}

void TFaultStream::SetSize(int64_t size) {
  if (Strike(TFaultPlan::fkTruncate)) throw EStreamError("Injected resize failure on " + Name());
  Inner_->SetSize(size);
}

int32_t TFaultStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (Strike(TFaultPlan::fkRead)) throw EStreamError("Injected read failure on " + Name());
  return Inner_->ReadAt(offset, buffer, count);
}

int32_t TFaultStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (Strike(TFaultPlan::fkWrite)) throw EStreamError("Injected write failure on " + Name());
  return Inner_->WriteAt(offset, buffer, count);
}

TLockResult TFaultStream::LockRange(uint64_t offset, uint64_t length) {
  if (Strike(TFaultPlan::fkLock)) return TLockResult::lrFailed;
  return Inner_->LockRange(offset, length);
}

bool TFaultStream::UnlockRange(uint64_t offset, uint64_t length) {
  if (Strike(TFaultPlan::fkLock)) return false;
  return Inner_->UnlockRange(offset, length);
}
