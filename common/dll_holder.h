#pragma once
// Libraries loaded at run time and the functions taken from them by name.
//
//   DLLHolder shell;                                   // owns one module
//   shell.Load("shell32.dll");
//   DLLFunction query(&shell, "SHGetKnownFolderPath"); // resolved on first use
//   auto get = query.As<platform::known_folders::GetKnownFolderPathFunction>();
//
// Failures raise DLLHolder::exception:
//   Load("")                    => "Empty library name passed to Load()"
//   GetFunction(x), none loaded => "DLL not loaded for x"
//   GetFunction("")             => "Empty function name passed to GetProcAddress"
//   DLLFunction, no such export => "Cannot load function: x"

#include <exception>

#include "common/cc_string.h"
#include "platform/library.h"

class DLLHolder {
 public:
  class exception : public std::exception {
   public:
    // The text is a copy of message followed by suffix; with a null message
    // (or a failed allocation) there is none.
    explicit exception(const char* message, const char* suffix = nullptr);
    // Copying moves the text: a thrown exception never owns it twice.
    exception(const exception& other) noexcept;
    exception& operator=(const exception& other) noexcept;
    ~exception() override;
    // The text, or "Unknown DLL exception" without one.
    const char* what() const noexcept override;

   private:
    mutable char* text_ = nullptr;
  };

  DLLHolder() = default;
  DLLHolder(const DLLHolder&) = delete;
  DLLHolder& operator=(const DLLHolder&) = delete;
  virtual ~DLLHolder();
  // Unloads the module, when one is held.
  virtual void Free();
  // The export's address, or null when the module has none.
  virtual void* GetFunction(const char* name);

  // Loads `path` (normalised; a path with UTF-8 sequences goes through the
  // wide-character load). True at once when a module is already held.
  bool Load(const CCString& path);
  bool IsLoaded() const { return module_ != nullptr; }
  platform::library::Module GetModule() const { return module_; }

 private:
  platform::library::Module module_ = nullptr;
};

// One export name bound to a holder; the address is cached on first use.
class DLLFunction {
 public:
  DLLFunction(DLLHolder* holder, const char* name) : holder_(holder), name_(name) {}

  // The cached address, resolved through the holder's (virtual) GetFunction
  // when there is none; raises "Cannot load function: " + name when missing.
  void* Resolve();
  template <class Function>
  Function As() {
    return reinterpret_cast<Function>(Resolve());
  }
  // Forgets the cached address, so the next use resolves it again.
  void Clear() { address_ = nullptr; }

  void* GetAddress() const { return address_; }
  const char* GetName() const { return name_; }

 private:
  DLLHolder* holder_;
  const char* name_;
  void* address_ = nullptr;
};
