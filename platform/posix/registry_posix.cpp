#include "platform/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/posix/no_proxy.h"
#include "platform/shared/registry_text.h"

namespace platform::registry {

// A key is a snapshot of its values, taken at the open.
struct KeyState {
  registry_text::KeyValues key;
};

namespace {

namespace text = registry_text;

constexpr const char* kInternetSettings = "software\\microsoft\\windows\\currentversion\\internet settings";

std::string RegistryFilePath(const FileLocation& location) {
  if (const char* explicit_path = std::getenv(location.path_variable); explicit_path && *explicit_path)
    return explicit_path;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    config = std::string(home) + "/.config";
  else
    return std::string();
  return config + "/" + location.config_folder + "/registry.reg";
}

// The lower-case form when it is set and not empty, else the upper-case one.
std::string ProxyVariable(const char* lower, const char* upper) {
  const char* variable = std::getenv(lower);
  if (!variable || !*variable) variable = std::getenv(upper);
  return variable ? variable : "";
}

// "http://user:secret@proxy.example:3128/" => "proxy.example:3128".
std::string ProxyServerFromEnvironment() {
  std::string server = ProxyVariable("http_proxy", "HTTP_PROXY");
  if (server.empty()) return server;
  if (size_t scheme = server.find("://"); scheme != std::string::npos) server.erase(0, scheme + 3);
  if (size_t end = server.find_first_of("/?#"); end != std::string::npos) server.erase(end);
  if (size_t at = server.rfind('@'); at != std::string::npos) server.erase(0, at + 1);
  return server;
}

// Larger files are taken for no file at all: the registry is read whole.
constexpr int64_t kMaxRegistryFileSize = int64_t{16} * 1024 * 1024;

// Opened without waiting and only when it is a regular file (a FIFO at the
// path would block the run); false when it is missing, not a regular file
// or larger than kMaxRegistryFileSize, also when it grows past that while
// it is read.
bool ReadRegistryFile(const std::string& path, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::files::Open(path.c_str(), "rb"), std::fclose);
  if (!in) return false;
  const int64_t size = platform::files::Size(in.get());
  if (size < 0 || size > kMaxRegistryFileSize) return false;
  bytes.clear();
  bytes.reserve(static_cast<size_t>(size));
  char block[65536];
  for (;;) {
    size_t got = std::fread(block, 1, sizeof block, in.get());
    bytes.append(block, got);
    if (bytes.size() > static_cast<size_t>(kMaxRegistryFileSize)) return false;
    if (got < sizeof block) break;
  }
  return std::ferror(in.get()) == 0;
}

// The registry file as read at the first open of a run: read and parsed
// once, again only for another path (or after ForgetRegistryFileForTesting).
struct LoadedFile {
  bool loaded = false;
  std::string path;
  bool have_file = false;
  text::Hive hive;
};

std::mutex loaded_mutex;
LoadedFile loaded_file;

// Called with loaded_mutex held.
const LoadedFile& Load(const std::string& path) {
  if (loaded_file.loaded && loaded_file.path == path) return loaded_file;
  LoadedFile fresh;
  fresh.loaded = true;
  fresh.path = path;
  std::string bytes;
  fresh.have_file = !path.empty() && ReadRegistryFile(path, bytes);
  if (fresh.have_file) fresh.hive = text::Parse(bytes);
  loaded_file = std::move(fresh);
  return loaded_file;
}

// The key as the file holds it, as a key of this side; null when the file
// does not hold it.
std::unique_ptr<KeyState> Snapshot(const text::Hive& hive, Root root, std::string_view sub_key,
                                   bool have_file) {
  std::unique_ptr<text::KeyValues> found = text::Find(hive, root, sub_key, have_file);
  if (!found) return nullptr;
  auto state = std::make_unique<KeyState>();
  state->key = std::move(*found);
  return state;
}

}  // namespace

Key OpenKey(const FileLocation& location, Root root, const char* sub_key, Access access) {
  std::string path = RegistryFilePath(location);
  const std::string canonical = text::CanonicalPath(sub_key ? sub_key : "");
  std::unique_ptr<KeyState> state;
  {
    std::lock_guard<std::mutex> guard(loaded_mutex);
    const LoadedFile& file = Load(path);
    state = Snapshot(file.hive, root, canonical, file.have_file);
  }

  if (!state && root == Root::kCurrentUser && canonical == kInternetSettings) {
    std::string server = ProxyServerFromEnvironment();
    if (server.empty()) return nullptr;
    state = std::make_unique<KeyState>();
    state->key.values.push_back(text::Value{"ProxyEnable", kDword, std::string("\x01\0\0\0", 4)});
    state->key.values.push_back(text::Value{"ProxyServer", kString, text::StringData(server)});
    return state.release();  // made for this user: every access is granted
  }
  if (!state) return nullptr;
  // Changing a key means writing the file: only a user who may write it gets
  // full access.
  if (access == Access::kAll && ::access(path.c_str(), W_OK) != 0) return nullptr;
  return state.release();
}

bool BypassesProxy(const FileLocation& location, const char* host, int port) {
  {
    std::lock_guard<std::mutex> guard(loaded_mutex);
    const LoadedFile& file = Load(RegistryFilePath(location));
    if (Snapshot(file.hive, Root::kCurrentUser, kInternetSettings, file.have_file)) return false;
  }
  if (ProxyServerFromEnvironment().empty()) return false;
  return NoProxyExcludes(ProxyVariable("no_proxy", "NO_PROXY"), host ? host : "", port);
}

Key OpenKeyInText(const std::string& bytes, Root root, const char* sub_key) {
  return Snapshot(text::Parse(bytes), root, sub_key ? sub_key : "", true).release();
}

void CloseKey(Key key) { delete key; }

void ForgetRegistryFileForTesting() {
  std::lock_guard<std::mutex> guard(loaded_mutex);
  loaded_file = LoadedFile();
}

bool QueryInfo(Key key, uint32_t& sub_keys, uint32_t& values) {
  if (!key) return false;
  sub_keys = key->key.sub_keys;
  values = static_cast<uint32_t>(key->key.values.size());
  return true;
}

bool QueryValue(Key key, const char* name, uint32_t& type, std::string& data) {
  if (!key) return false;
  const text::Value* value = text::FindValue(key->key, name ? name : "");
  if (!value) return false;
  type = value->type;
  data = value->data;
  return true;
}

}  // namespace platform::registry
