/*
 * Keeps a Windows critical section on the heap for the lock object's lifetime; a thread must
 * unlock as many times as it locked.
 */
#include "platform/lock.h"

#include <windows.h>

#include <system_error>

namespace platform {

// A critical section: recursive for the thread that holds it.
struct RecursiveLock::State {
  CRITICAL_SECTION section;
};

RecursiveLock::RecursiveLock() : state_(new State) {
  if (!::InitializeCriticalSectionAndSpinCount(&state_->section, 0)) {
    DWORD error = ::GetLastError();
    // The destructor does not run after a throwing constructor, so the state is freed here, once
    // the error code is saved.
    delete state_;
    throw std::system_error(static_cast<int>(error), std::system_category(), "recursive lock");
  }
}

RecursiveLock::~RecursiveLock() {
  ::DeleteCriticalSection(&state_->section);
  delete state_;
}

void RecursiveLock::Lock() { ::EnterCriticalSection(&state_->section); }
bool RecursiveLock::TryLock() { return ::TryEnterCriticalSection(&state_->section) != 0; }
void RecursiveLock::Unlock() { ::LeaveCriticalSection(&state_->section); }

}  // namespace platform
