#pragma once
// A recursive lock: the holding thread may lock again and must then unlock as
// often as it locked.

namespace platform {

class RecursiveLock {
 public:
  RecursiveLock();  // throws std::bad_alloc or std::system_error
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Lock();
  bool TryLock();
  void Unlock();

 private:
  struct State;
  State* state_;
};

}  // namespace platform
