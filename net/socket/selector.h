#pragma once
// cc::Selector::Item: something that owns one socket descriptor and can be
// told about its readiness. The descriptor is a signed 64-bit value (-1 for
// none).

#include <cstdint>

namespace cc {

class Selector {
 public:
  class Item;
};

class Selector::Item {
 public:
  Item() = default;
  explicit Item(int64_t descriptor) : descriptor_(descriptor) {}
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  virtual ~Item();

  // Readiness notifications; nothing to do here.
  virtual void OnReadable();
  virtual void OnWritable();
  // An exceptional condition (a pending error) on the descriptor.
  virtual void OnException();
  virtual bool IsValid() const;
  virtual void Invalidate();

  int64_t GetDescriptor() const { return descriptor_; }

 protected:
  int64_t descriptor_ = -1;
};

}  // namespace cc
