/*
 * Checks that cc::Mutex counts repeated locks by its holder, keeps other threads out until the
 * last unlock, and is released by MutexGuard during unwinding.
 */
#include "net/socket/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(MutexTest, RecursiveForTheHoldingThreadAndExclusiveForOthers) {
  cc::Mutex mutex;
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());  // recursion
  std::atomic<bool> other_got_it{true};
  std::thread([&] { other_got_it = mutex.TryLock(); }).join();
  EXPECT_FALSE(other_got_it);
  mutex.Unlock();
  std::thread([&] { other_got_it = mutex.TryLock(); }).join();
  EXPECT_FALSE(other_got_it);  // still held once
  mutex.Unlock();
  std::thread([&] {
    other_got_it = mutex.TryLock();
    // The helper thread must unlock what it took, because it ends right afterwards.
    if (other_got_it) mutex.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(MutexTest, GuardReleasesWhenAnExceptionPasses) {
  cc::Mutex mutex;
  try {
    cc::MutexGuard guard(mutex);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  bool free = false;
  // Another thread has to ask: the test's own thread could lock again even if the guard had not
  // released the mutex.
  std::thread([&] {
    free = mutex.TryLock();
    if (free) mutex.Unlock();
  }).join();
  EXPECT_TRUE(free);
}

TEST(MutexTest, ThreadExceptionText) {
  EXPECT_STREQ(cc::ThreadException().what(), "thread resource error");
  EXPECT_TRUE(TrustedHostsMutex.TryLock());
  TrustedHostsMutex.Unlock();
}

}  // namespace
