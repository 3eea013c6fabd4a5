#pragma once
// The registry: named keys under a few predefined roots, each key holding
// named values (the default value has the empty name). Keys are only read.
//
// On POSIX the registry is a text file in the ".reg" export format, at the
// place the program names (FileLocation), read once per run (again only
// when that path changes). A missing file, one
// that is not a regular file (it is opened without waiting) and one above
// 16 MiB are an empty registry. The user's proxy key comes from
// http_proxy / HTTP_PROXY when the file does not hold it, and then leaves
// out the hosts of no_proxy / NO_PROXY (BypassesProxy).
// On Windows it is the system's registry (FileLocation is ignored).
//
// Sub-key paths use "\\" between names; names compare without letter case.
// String data crosses as UTF-16 (little-endian bytes, as stored), value names
// as UTF-8.

#include <cstdint>
#include <string>

namespace platform::registry {

enum class Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };

enum class Access {
  kRead,  // query values and sub-keys
  kAll,   // also change them: needs a registry the user may write
};

// Value types, with the numbers the system stores.
enum ValueType : uint32_t {
  kNone = 0,
  kString = 1,        // REG_SZ: UTF-16 text, NUL-terminated
  kExpandString = 2,  // REG_EXPAND_SZ: the same, "%" variables left as they are
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD: 4 bytes, little-endian
  kMultiString = 7,   // REG_MULTI_SZ
  kQword = 11,        // REG_QWORD: 8 bytes, little-endian
};

struct KeyState;
using Key = KeyState*;

// Where the program keeps its registry file on POSIX: the file named by the
// environment variable `path_variable` when it is set and not empty, else
// "registry.reg" in the folder `config_folder` of $XDG_CONFIG_HOME (default
// $HOME/.config).
struct FileLocation {
  const char* path_variable;
  const char* config_folder;
};

// Opens a key of the registry at `location`; null when it does not exist or
// the access is not granted. The key holds a snapshot of its values;
// CloseKey frees it.
Key OpenKey(const FileLocation& location, Root root, const char* sub_key, Access access);
void CloseKey(Key key);

// The next OpenKey reads the registry file again, for a test that rewrites
// the file at the same path.
void ForgetRegistryFileForTesting();

// The key as the text of a ".reg" file (`bytes`, in any encoding the file
// may have) holds it, for reading; null when the text does not hold it.
// OpenKey parses the registry file the same way; this checks the parser on
// texts that never touch a file. CloseKey frees the key.
Key OpenKeyInText(const std::string& bytes, Root root, const char* sub_key);

// Number of direct sub-keys and of values; false for a null key.
bool QueryInfo(Key key, uint32_t& sub_keys, uint32_t& values);

// The type and the raw bytes of a value (the empty name is the default
// value); false when the key is null or has no such value.
bool QueryValue(Key key, const char* name, uint32_t& type, std::string& data);

// True when a request to `host` (a name or an address, as in the URL) and
// `port` goes straight to the server although the user's proxy key names a
// proxy: only for the key made from http_proxy / HTTP_PROXY, when no_proxy
// (or, when that is unset or empty, NO_PROXY) names the host; the rules are
// those of platform/posix/no_proxy.h. The registry file's own proxy
// settings have no bypass list here.
// On Windows: when the user's "ProxyOverride" value names the host.
bool BypassesProxy(const FileLocation& location, const char* host, int port);

}  // namespace platform::registry
