/*
 * Loads a library at run time and hands out the addresses of its exports, raising failures as
 * exceptions that own their text. Load must succeed before GetFunction, which throws while no
 * module is held. DLLFunction::Resolve goes through GetFunction and keeps the address it gets.
 * Free does not reach those kept addresses, so after an unload a DLLFunction needs Clear before
 * its next use.
 */
#include "common/dll_holder.h"

#include <cstring>
#include <new>

#include "common/path_util.h"

DLLHolder::exception::exception(const char* message, const char* suffix) {
  if (!message) return;
  size_t first = std::strlen(message), second = suffix ? std::strlen(suffix) : 0;
  // A failed allocation leaves text_ null instead of throwing, so what() falls back to its fixed
  // text.
  text_ = new (std::nothrow) char[first + second + 1];
  if (!text_) return;
  std::memcpy(text_, message, first);
  if (second) std::memcpy(text_ + first, suffix, second);
  text_[first + second] = '\0';
}

// Copying hands the text over (the source keeps none), so a copy never
// allocates and never throws.
DLLHolder::exception::exception(const exception& other) noexcept : std::exception(other), text_(other.text_) {
  other.text_ = nullptr;  // NOLINT(cert-oop58-cpp): the hand-over, see above
}

DLLHolder::exception& DLLHolder::exception::operator=(const exception& other) noexcept {
  if (this != &other) {
    delete[] text_;
    text_ = other.text_;
    other.text_ = nullptr;  // NOLINT(cert-oop58-cpp): the hand-over, see above
  }
  return *this;
}

DLLHolder::exception::~exception() { delete[] text_; }

const char* DLLHolder::exception::what() const noexcept { return text_ ? text_ : "Unknown DLL exception"; }

DLLHolder::~DLLHolder() { DLLHolder::Free(); }

void DLLHolder::Free() {
  if (!module_) return;
  platform::library::Module module = module_;
  module_ = nullptr;
  platform::library::Free(module);
}

void* DLLHolder::GetFunction(const char* name) {
  if (!module_) throw exception("DLL not loaded for ", name);
  if (!name || !*name) throw exception("Empty function name passed to GetProcAddress");
  return platform::library::FindFunction(module_, name);
}

bool DLLHolder::Load(const CCString& path) {
  if (path.IsEmpty()) throw exception("Empty library name passed to Load()");
  // A held module wins over the path: with a.dll loaded, Load("b.dll") returns true and keeps
  // a.dll until Free.
  if (module_) return true;
  CCString normalized = PathUtil::Normalize(path);
  if (normalized.HasUTF8Sequences())
    module_ = platform::library::LoadWide(normalized.ToWide().GetText());
  else
    module_ = platform::library::LoadNarrow(normalized.GetText());
  return module_ != nullptr;
}

void* DLLFunction::Resolve() {
  if (!address_) {
    // A null result is not kept, so a later call asks the holder again.
    address_ = holder_->GetFunction(name_);
    if (!address_) throw DLLHolder::exception("Cannot load function: ", name_);
  }
  return address_;
}
