#pragma once
// RegistryKey: one open registry key, shared by copies of the object through
// a counted implementation. Keys are opened for reading only: the system
// never changes the registry, and a key the user may read but not write must
// still open.
//
//   RegistryKey key;
//   if (key.Open("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
//                RegistryKey::kCurrentUser)) {
//     uint32_t enabled = 0;
//     ReadRegistryDword(key.GetHandle(), "ProxyEnable", enabled);
//     CCString server = key.GetString("ProxyServer");
//   }
//   key.Close();
//
// Registry failures never throw: a key that did not open answers empty.

#include <cstdint>

#include "common/cc_shared_ptr.h"
#include "common/cc_string.h"
#include "platform/registry.h"

// The program's registry file on POSIX: $VELTRANE_REGISTRY, by default
// $XDG_CONFIG_HOME/Veltrane/registry.reg.
extern const platform::registry::FileLocation kProgramRegistryFile;

// Held by value and never derived from, so never deleted through a base
// pointer: its virtual functions need no virtual destructor.
class RegistryKey {  // NOLINT(cppcoreguidelines-virtual-class-destructor): see above
 public:
  using Root = platform::registry::Root;
  using Handle = platform::registry::Key;
  static constexpr Root kClassesRoot = Root::kClassesRoot;
  static constexpr Root kCurrentUser = Root::kCurrentUser;
  static constexpr Root kLocalMachine = Root::kLocalMachine;

  // The open key; destroying it closes the handle and lets go of the parent.
  class RegistryKey_Impl : public CCSharedPtr_Base {
   public:
    RegistryKey_Impl(Root root_key, Handle handle, const CCString& sub_key);
    ~RegistryKey_Impl() override;

    CCSharedPtr<RegistryKey_Impl> parent;  // never set by this system
    Root root;
    Handle key;
    CCString path;
  };

  RegistryKey() = default;

  // Closes what the key held, then opens `path` under `root` for reading.
  // False (and the key stays closed) when it cannot be opened.
  bool Open(const CCString& path, Root root);

  // Lets go of the implementation; the last holder closes the handle.
  virtual void Close();
  // True when no key is open, or when the key has neither sub-keys nor values.
  virtual bool IsEmpty();
  // The open key, or null.
  virtual Handle GetHandle();

  // A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) as UTF-8; empty when
  // no key is open or the value is absent, empty or not text. The empty name
  // is the key's default value.
  CCString GetString(const CCString& name);

 private:
  CCSharedPtr<RegistryKey_Impl> impl_;
};

// Reads a value as a 4-byte number, as a query with a 4-byte buffer does:
// any value of at most 4 bytes is read (little-endian, missing bytes 0); a
// null key, a missing or a longer value gives false.
bool ReadRegistryDword(RegistryKey::Handle key, const char* name, uint32_t& value);
