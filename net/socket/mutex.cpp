/*
 * Forwards locking to a heap-allocated recursive platform lock; any exception while creating it
 * becomes a ThreadException.
 */
#include "net/socket/mutex.h"

#include "platform/lock.h"

namespace cc {

Mutex::Mutex() {
  try {
    lock_ = new platform::RecursiveLock;
  } catch (...) {
    throw ThreadException();
  }
}

Mutex::~Mutex() { delete lock_; }

void Mutex::Lock() { lock_->Lock(); }
bool Mutex::TryLock() { return lock_->TryLock(); }
void Mutex::Unlock() { lock_->Unlock(); }

}  // namespace cc

cc::Mutex TrustedHostsMutex;
