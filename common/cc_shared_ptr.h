#pragma once
// Intrusive reference counting for the counted families (compression
// objects, sockets, registry key implementations).
//
// The count starts at 0; the first holder raises it to 1. Release() answers
// true when the count reaches zero and the holder then destroys the object:
// the object never deletes itself.

#include <atomic>
#include <cstdint>
#include <utility>

class CCSharedPtr_Base {
 public:
  CCSharedPtr_Base() = default;
  CCSharedPtr_Base(const CCSharedPtr_Base&) = delete;
  CCSharedPtr_Base& operator=(const CCSharedPtr_Base&) = delete;
  virtual ~CCSharedPtr_Base() = default;

  virtual void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  virtual bool Release() { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  int32_t GetRefCount() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
};

// Scope-bound holder of one counted reference.
template <class T>
class CCSharedPtr {
 public:
  CCSharedPtr() = default;
  CCSharedPtr(T* object) : object_(object) {  // NOLINT(google-explicit-constructor): implicit by design
    if (object_) object_->AddRef();
  }
  CCSharedPtr(const CCSharedPtr& other) : CCSharedPtr(other.object_) {}
  CCSharedPtr(CCSharedPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~CCSharedPtr() { Reset(); }

  CCSharedPtr& operator=(CCSharedPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void Reset() {
    T* object = std::exchange(object_, nullptr);
    if (object && object->Release()) delete object;
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
