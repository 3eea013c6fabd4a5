#include "platform/lock.h"

#include <pthread.h>

#include <system_error>

namespace platform {

struct RecursiveLock::State {
  pthread_mutex_t mutex;
};

RecursiveLock::RecursiveLock() : state_(new State) {
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc == 0) {
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    rc = pthread_mutex_init(&state_->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  if (rc != 0) {
    delete state_;
    throw std::system_error(rc, std::generic_category(), "recursive lock");
  }
}

RecursiveLock::~RecursiveLock() {
  pthread_mutex_destroy(&state_->mutex);
  delete state_;
}

void RecursiveLock::Lock() { pthread_mutex_lock(&state_->mutex); }
bool RecursiveLock::TryLock() { return pthread_mutex_trylock(&state_->mutex) == 0; }
void RecursiveLock::Unlock() { pthread_mutex_unlock(&state_->mutex); }

}  // namespace platform
