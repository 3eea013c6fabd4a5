#pragma once
// A process-wide current instance for each platform service that tests must
// be able to replace (sleeping, message boxes, the progress display, ...).
//
//   platform::Service<platform::Clock>::Get().Sleep(2000);
//
//   RecordingClock fake;                       // in a test
//   platform::ScopedOverride<platform::Clock> use(fake);
//
// Each service header declares the specialisation of Default() that the
// platform implementation defines.

#include <atomic>

namespace platform {

template <class Interface>
class Service {
 public:
  static Interface& Get() {
    Interface* current = current_.load(std::memory_order_acquire);
    return current ? *current : Default();
  }

  // Installs `next` (null restores the default) and returns the previous one.
  static Interface* Swap(Interface* next) { return current_.exchange(next, std::memory_order_acq_rel); }

  static Interface& Default();

 private:
  static inline std::atomic<Interface*> current_{nullptr};
};

// Installs a replacement for the lifetime of the scope.
template <class Interface>
class ScopedOverride {
 public:
  explicit ScopedOverride(Interface& replacement) : previous_(Service<Interface>::Swap(&replacement)) {}
  ~ScopedOverride() { Service<Interface>::Swap(previous_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  Interface* previous_;
};

}  // namespace platform
