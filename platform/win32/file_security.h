#pragma once
// Security descriptors of files and folders: the running user's SID, the
// owner-only access that private files and folders get, and what an existing
// file's owner and DACL allow.

#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

// The running user (the process token's user); null when it cannot be read.
PSID CurrentUserSid();

// Both not null and equal.
bool SameSid(PSID a, PSID b);

// The accounts that own and manage the system's own files and could take any
// file anyway: BUILTIN\Administrators, SYSTEM and TrustedInstaller.
bool IsSystemAccount(PSID sid);

// CREATOR OWNER and OWNER RIGHTS, which stand for the object's owner.
bool IsOwnerStandIn(PSID sid);

// A security descriptor whose DACL grants the running user full access and
// no one else anything, protected from the parent's entries and inherited by
// what is created inside (for CreateDirectoryW and SetNamedSecurityInfoW).
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  bool valid() const { return valid_; }
  // Null when not valid: a creation must then fail rather than go on
  // with the parent's access.
  SECURITY_ATTRIBUTES* Attributes() { return valid_ ? &attributes_ : nullptr; }
  PACL Dacl() { return valid_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }

 private:
  std::vector<DWORD> acl_;  // DWORDs: an ACL must be aligned on 4 bytes
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

// Gives the file or folder the owner-only DACL (above); false with the
// system's error in GetLastError when that fails.
bool RestrictToOwner(const std::wstring& path);

// The owner and the DACL of a file or folder, freed at scope end. A null
// dacl() on a valid record is a null DACL: everyone may do anything.
class SecurityInfo {
 public:
  explicit SecurityInfo(HANDLE handle);  // opened with READ_CONTROL
  explicit SecurityInfo(const std::wstring& path);
  ~SecurityInfo();
  SecurityInfo(const SecurityInfo&) = delete;
  SecurityInfo& operator=(const SecurityInfo&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  PSID owner() const { return owner_; }
  PACL dacl() const { return dacl_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
};

// One entry of a DACL that grants access to the object itself.
struct Grant {
  PSID sid;
  ACCESS_MASK mask;
};

// The DACL's allow entries that apply to the object itself (entries that
// are only inherited by what is created inside are left out; deny entries
// only take access away). False when an allow entry has a form this does
// not read (object entries, which file DACLs do not hold).
bool ReadGrants(PACL dacl, std::vector<Grant>& grants);

// The owner is the running user and nobody but that user and the system's
// accounts is granted anything: a folder no one else may enter.
bool IsPrivateToUser(const SecurityInfo& info);

}  // namespace platform::win32
