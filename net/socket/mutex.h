#pragma once
// A minimal recursive lock for the common library, and the process-wide lock
// that serialises the trusted-download check.

#include <exception>

namespace platform {
class RecursiveLock;
}

namespace cc {

class ThreadException : public std::exception {
 public:
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_ = "thread resource error";
};

class Mutex_Base {
 public:
  virtual void Lock() = 0;
  virtual bool TryLock() = 0;
  virtual void Unlock() = 0;
  virtual ~Mutex_Base() = default;
};

class Mutex final : public Mutex_Base {
 public:
  Mutex();  // throws ThreadException
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex() override;

  void Lock() override;
  bool TryLock() override;
  void Unlock() override;

 private:
  platform::RecursiveLock* lock_ = nullptr;
};

// Holds a lock for the lifetime of the scope.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex_Base& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexGuard() { mutex_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex_Base& mutex_;
};

}  // namespace cc

// Taken for the whole of a trusted-download check.
extern cc::Mutex TrustedHostsMutex;
