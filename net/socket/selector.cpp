/*
 * Gives default readiness handlers that do nothing; Invalidate only forgets the descriptor, so its
 * owner must close it first.
 */
#include "net/socket/selector.h"

namespace cc {

Selector::Item::~Item() = default;

void Selector::Item::OnReadable() {}

void Selector::Item::OnWritable() {}

void Selector::Item::OnException() {}

bool Selector::Item::IsValid() const { return descriptor_ != -1; }

void Selector::Item::Invalidate() { descriptor_ = -1; }

}  // namespace cc
