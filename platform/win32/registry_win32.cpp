#include "platform/registry.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/shared/registry_text.h"
#include "platform/win32/wide_text.h"

namespace platform::registry {

// An open key of the system's registry, or a key read from ".reg" text
// (OpenKeyInText), which never touches the registry.
struct KeyState {
  HKEY handle = nullptr;
  std::unique_ptr<registry_text::KeyValues> text;

  KeyState() = default;
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;
  ~KeyState() {
    if (handle) RegCloseKey(handle);
  }
};

namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Values above this size are not read: nothing the program reads comes
// near it, and the data is copied whole.
constexpr DWORD kMaxValueSize = 1024 * 1024;

HKEY RootHandle(Root root) {
  switch (root) {
    case Root::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case Root::kCurrentUser:
      return HKEY_CURRENT_USER;
    case Root::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case Root::kUsers:
      return HKEY_USERS;
    case Root::kCurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

// "a\\\\b\\" => "a\\b": empty names are dropped, as the ".reg" reader
// drops them, so a path opens the same key on every side.
std::wstring SubKeyPath(const char* sub_key) {
  std::wstring path;
  std::string_view rest = sub_key ? sub_key : "";
  while (!rest.empty()) {
    const size_t separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (!name.empty()) {
      if (!path.empty()) path += L'\\';
      path += win32::Wide(name);
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  return path;
}

// The value's type and bytes from an open key; false when it is missing,
// unreadable or above kMaxValueSize.
bool ReadValue(HKEY key, const std::wstring& name, uint32_t& type, std::string& data) {
  // A value that grows between the size query and the read is asked again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD value_type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value_type, nullptr, &size) != ERROR_SUCCESS)
      return false;
    if (size > kMaxValueSize) return false;
    std::string bytes(size, '\0');
    DWORD got = size;
    const LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value_type,
                                            reinterpret_cast<BYTE*>(bytes.data()), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return false;
    bytes.resize(got);
    type = value_type;
    data = std::move(bytes);
    return true;
  }
  return false;
}

// UTF-16LE string data up to its first NUL, as UTF-8.
std::string TextOf(const std::string& data) {
  std::u16string units;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                static_cast<unsigned char>(data[i + 1]) << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` against `pattern`, where "*" stands for any run of characters
// (none too) and letter case does not count. One star is backtracked at a
// time, so the work is at most the product of the two lengths.
bool MatchesPattern(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The user's proxy bypass list ("ProxyOverride"): entries separated by ";",
// whitespace around them ignored; "<local>" takes every host name without
// a dot; any other entry is a host pattern with "*" wildcards, matched
// against the whole host without letter case. The port does not count and
// there is no implicit bypass of the loopback address.
//
//   ("*.example.com", "www.example.com") => true
//   ("*.example.com", "example.com")     => false
//   ("<local>", "intranet")              => true
//   ("<local>", "127.0.0.1")             => false
//   ("10.*; h.example", "10.1.2.3")      => true
bool ListBypasses(std::string_view list, std::string_view host) {
  if (host.empty()) return false;
  while (!list.empty()) {
    const size_t separator = list.find(';');
    const std::string_view entry = Trimmed(list.substr(0, separator));
    if (entry == "<local>") {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (!entry.empty() && MatchesPattern(entry, host)) {
      return true;
    }
    if (separator == std::string_view::npos) break;
    list.remove_prefix(separator + 1);
  }
  return false;
}

}  // namespace

Key OpenKey(const FileLocation& /*location*/, Root root, const char* sub_key, Access access) {
  HKEY handle = nullptr;
  const REGSAM wanted = access == Access::kAll ? KEY_ALL_ACCESS : KEY_READ;
  if (RegOpenKeyExW(RootHandle(root), SubKeyPath(sub_key).c_str(), 0, wanted, &handle) != ERROR_SUCCESS)
    return nullptr;
  auto state = std::make_unique<KeyState>();
  state->handle = handle;
  return state.release();
}

void CloseKey(Key key) { delete key; }

// The registry is the system's: there is no file to read again.
void ForgetRegistryFileForTesting() {}

Key OpenKeyInText(const std::string& bytes, Root root, const char* sub_key) {
  std::unique_ptr<registry_text::KeyValues> found =
      registry_text::Find(registry_text::Parse(bytes), root, sub_key ? sub_key : "", true);
  if (!found) return nullptr;
  auto state = std::make_unique<KeyState>();
  state->text = std::move(found);
  return state.release();
}

bool QueryInfo(Key key, uint32_t& sub_keys, uint32_t& values) {
  if (!key) return false;
  if (key->text) {
    sub_keys = key->text->sub_keys;
    values = static_cast<uint32_t>(key->text->values.size());
    return true;
  }
  DWORD key_count = 0, value_count = 0;
  if (RegQueryInfoKeyW(key->handle, nullptr, nullptr, nullptr, &key_count, nullptr, nullptr, &value_count,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  sub_keys = key_count;
  values = value_count;
  return true;
}

bool QueryValue(Key key, const char* name, uint32_t& type, std::string& data) {
  if (!key) return false;
  if (key->text) {
    const registry_text::Value* value = registry_text::FindValue(*key->text, name ? name : "");
    if (!value) return false;
    type = value->type;
    data = value->data;
    return true;
  }
  return ReadValue(key->handle, win32::Wide(name ? name : ""), type, data);
}

bool BypassesProxy(const FileLocation& /*location*/, const char* host, int /*port*/) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return false;
  KeyState key;
  key.handle = handle;
  uint32_t type = 0;
  std::string data;
  if (!ReadValue(key.handle, L"ProxyOverride", type, data) || (type != kString && type != kExpandString))
    return false;
  return ListBypasses(TextOf(data), host ? host : "");
}

}  // namespace platform::registry
