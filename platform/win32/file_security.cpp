/*
 * Reads the identities and access lists that decide who may use a file, and builds the access list
 * for private ones. SIDs are held as byte vectors, where an empty vector means the SID could not
 * be obtained and matches nothing. The user and the well-known accounts are read once and kept in
 * function statics, and the comparisons work against those. OwnerOnlySecurity writes a DACL from
 * the user's SID; SecurityInfo reads an existing one, which ReadGrants turns into a list for
 * IsPrivateToUser to judge.
 */
#include "platform/win32/file_security.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform::win32 {
namespace {

using SidBytes = std::vector<BYTE>;

SidBytes CopyOf(PSID sid) {
  SidBytes bytes(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(bytes.size()), bytes.data(), sid)) bytes.clear();
  return bytes;
}

SidBytes ReadCurrentUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return SidBytes();
  // The first call only reports the size needed; if it leaves 0, the second is skipped and the
  // result stays empty.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  SidBytes user;
  // The SID lies inside buffer, so it is copied out before buffer goes.
  if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    user = CopyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  ::CloseHandle(token);
  return user;
}

SidBytes FromText(const wchar_t* text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text, &sid)) return SidBytes();
  SidBytes bytes = CopyOf(sid);
  ::LocalFree(sid);
  return bytes;
}

const std::vector<SidBytes>& SystemAccounts() {
  static const std::vector<SidBytes> accounts = {
      FromText(L"S-1-5-32-544"),                                                    // BUILTIN\Administrators
      FromText(L"S-1-5-18"),                                                        // SYSTEM
      FromText(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"),  // TrustedInstaller
  };
  return accounts;
}

const std::vector<SidBytes>& OwnerStandIns() {
  static const std::vector<SidBytes> stand_ins = {FromText(L"S-1-3-0"), FromText(L"S-1-3-4")};
  return stand_ins;
}

bool IsAmong(PSID sid, const std::vector<SidBytes>& accounts) {
  // An entry whose text could not be converted is empty and is skipped, so it never matches.
  for (const SidBytes& account : accounts)
    if (!account.empty() && SameSid(sid, const_cast<BYTE*>(account.data()))) return true;
  return false;
}

}  // namespace

PSID CurrentUserSid() {
  // A failed read is kept too: every later call then answers null. The pointer refers to static
  // storage and must not be freed.
  static const SidBytes user = ReadCurrentUser();
  return user.empty() ? nullptr : const_cast<BYTE*>(user.data());
}

bool SameSid(PSID a, PSID b) { return a && b && ::EqualSid(a, b); }

bool IsSystemAccount(PSID sid) { return IsAmong(sid, SystemAccounts()); }

bool IsOwnerStandIn(PSID sid) { return IsAmong(sid, OwnerStandIns()); }

OwnerOnlySecurity::OwnerOnlySecurity() {
  PSID user = CurrentUserSid();
  if (!user) return;
  // SidStart, the last DWORD of ACCESS_ALLOWED_ACE, is already the start of the SID, so it is
  // subtracted once. For a 28-byte SID: 8 + 12 - 4 + 28 = 44 bytes, which is 11 DWORDs.
  DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
  acl_.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  // The descriptor keeps a pointer to the list, not a copy, so acl_ must not be resized after
  // this.
  if (!::InitializeAcl(acl, size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                               user) ||
      !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  valid_ = true;
}

bool RestrictToOwner(const std::wstring& path) {
  OwnerOnlySecurity security;
  if (!security.valid()) return false;
  std::wstring name = path;  // the call takes a writable text
  DWORD rc = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, security.Dacl(), nullptr);
  // The call returns its error instead of setting it, so it is stored for callers that use
  // GetLastError.
  if (rc != ERROR_SUCCESS) ::SetLastError(rc);
  return rc == ERROR_SUCCESS;
}

SecurityInfo::SecurityInfo(HANDLE handle) {
  // owner_ and dacl_ point into descriptor_, so freeing that one block releases all three.
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner_, nullptr, &dacl_, nullptr, &descriptor_) != ERROR_SUCCESS)
    descriptor_ = nullptr;
}

SecurityInfo::SecurityInfo(const std::wstring& path) {
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_, nullptr,
                              &dacl_, nullptr, &descriptor_) != ERROR_SUCCESS)
    descriptor_ = nullptr;
}

SecurityInfo::~SecurityInfo() {
  if (descriptor_) ::LocalFree(descriptor_);
}

bool ReadGrants(PACL dacl, std::vector<Grant>& grants) {
  grants.clear();
  // A null DACL yields no grants although it lets everyone in, so callers must test for it first.
  if (!dacl) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both start with the header, the mask and the SID.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID is not copied: a Grant is usable only while the DACL's memory lives.
        grants.push_back({reinterpret_cast<PSID>(&allowed->SidStart), allowed->Mask});
        break;
      }
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        return false;
      default:
        break;  // deny and audit entries grant nothing
    }
  }
  return true;
}

bool IsPrivateToUser(const SecurityInfo& info) {
  if (!info.valid() || !info.dacl() || !SameSid(info.owner(), CurrentUserSid())) return false;
  std::vector<Grant> grants;
  if (!ReadGrants(info.dacl(), grants)) return false;
  // The mask is not consulted, so even read access for another account fails the test. A DACL
  // without entries passes.
  for (const Grant& grant : grants)
    if (!SameSid(grant.sid, CurrentUserSid()) && !IsSystemAccount(grant.sid)) return false;
  return true;
}

}  // namespace platform::win32
