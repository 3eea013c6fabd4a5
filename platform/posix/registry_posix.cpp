#include "platform/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/posix/no_proxy.h"
#include "platform/text.h"

namespace platform::registry {

struct Value {
  std::string name;  // as written in the file
  uint32_t type = kNone;
  std::string data;
};

struct KeyState {
  std::vector<Value> values;
  uint32_t sub_keys = 0;
};

namespace {

constexpr const char* kInternetSettings = "software\\microsoft\\windows\\currentversion\\internet settings";

struct RootName {
  const char* name;
  Root root;
};

constexpr RootName kRootNames[] = {
    {"hkey_classes_root", Root::kClassesRoot},
    {"hkcr", Root::kClassesRoot},
    {"hkey_current_user", Root::kCurrentUser},
    {"hkcu", Root::kCurrentUser},
    {"hkey_local_machine", Root::kLocalMachine},
    {"hklm", Root::kLocalMachine},
    {"hkey_users", Root::kUsers},
    {"hku", Root::kUsers},
    {"hkey_current_config", Root::kCurrentConfig},
    {"hkcc", Root::kCurrentConfig},
};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "a\\\\b\\" => "a\\b": empty names between separators are dropped, as the
// system does for the paths it opens.
std::string CanonicalPath(const std::string& path) {
  std::string result, name;
  auto flush = [&] {
    if (name.empty()) return;
    if (!result.empty()) result += '\\';
    result += Lower(name);
    name.clear();
  };
  for (char c : path) {
    if (c == '\\')
      flush();
    else
      name += c;
  }
  flush();
  return result;
}

// Keys by root number and canonical path; each holds its values by lower-case
// name.
struct Hive {
  std::map<std::string, std::map<std::string, Value>> keys;
};

std::string KeyId(Root root, const std::string& canonical) {
  return std::to_string(static_cast<int>(root)) + ":" + canonical;
}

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

void AppendUtf16(std::string& out, const std::string& utf8) {
  for (char16_t unit : platform::Utf8ToUtf16(utf8)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

std::string StringData(const std::string& utf8) {
  std::string data;
  AppendUtf16(data, utf8);
  data.append(2, '\0');
  return data;
}

// Reads a quoted text with the ".reg" escapes \\ and \" from `line` at
// `pos` (which points at the opening quote). Moves `pos` past the closing
// quote; false when the text is not closed.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& text) {
  text.clear();
  for (size_t i = pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      text += line[++i];
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      text += c;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "41,00,42,00" => the bytes; false on anything else.
bool ParseHexBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  int digits = 0, value = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c == ',') {
      if (digits == 0) return false;
      bytes += static_cast<char>(value);
      digits = value = 0;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0 || digits == 2) return false;
    value = value * 16 + d;
    ++digits;
  }
  if (digits) bytes += static_cast<char>(value);
  return true;
}

// Parses the data after "=": "text", dword:, hex:, hex(N):. False when the
// form is unknown (the line is then skipped).
bool ParseData(const std::string& spec, uint32_t& type, std::string& data) {
  if (!spec.empty() && spec[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ReadQuoted(spec, pos, text)) return false;
    type = kString;
    data = StringData(text);
    return true;
  }
  std::string lower = Lower(spec);
  if (lower.rfind("dword:", 0) == 0) {
    std::string digits = spec.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    type = kDword;
    data.clear();
    for (int i = 0; i < 4; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }
  if (lower.rfind("hex:", 0) == 0) {
    type = kBinary;
    return ParseHexBytes(spec.substr(4), data);
  }
  if (lower.rfind("hex(", 0) == 0) {
    size_t close = lower.find("):");
    if (close == std::string::npos || close == 4) return false;
    uint32_t number = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = HexDigit(lower[i]);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    type = number;
    return ParseHexBytes(spec.substr(close + 2), data);
  }
  return false;
}

// Splits the file into logical lines: CR LF and LF end a line; a line whose
// data ends in "\\" (hex data wrapped by the export) continues on the next.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  std::istringstream in(text);
  std::string raw;
  bool continuing = false;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string piece = raw;
    if (continuing) {
      size_t first = piece.find_first_not_of(" \t");
      piece = first == std::string::npos ? std::string() : piece.substr(first);
    }
    size_t last = piece.find_last_not_of(" \t");
    piece = last == std::string::npos ? std::string() : piece.substr(0, last + 1);
    bool wraps = !piece.empty() && piece.back() == '\\' && piece[0] != '[' &&
                 (continuing || piece.find("=hex") != std::string::npos);
    if (wraps) piece.pop_back();
    current += piece;
    continuing = wraps;
    if (!continuing) {
      lines.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string DecodeFileText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // A UTF-16 export, as the registry editor writes it.
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  return bytes;
}

bool SplitSection(const std::string& name, Root& root, std::string& path) {
  size_t separator = name.find('\\');
  std::string root_name = Lower(name.substr(0, separator));
  for (const RootName& entry : kRootNames) {
    if (root_name == entry.name) {
      root = entry.root;
      path = separator == std::string::npos ? std::string() : CanonicalPath(name.substr(separator + 1));
      return true;
    }
  }
  return false;
}

void EraseTree(Hive& hive, const std::string& id) {
  for (auto it = hive.keys.begin(); it != hive.keys.end();) {
    if (it->first == id || it->first.rfind(id + "\\", 0) == 0)
      it = hive.keys.erase(it);
    else
      ++it;
  }
}

Hive ParseFile(const std::string& bytes) {
  Hive hive;
  std::vector<std::string> lines = LogicalLines(DecodeFileText(bytes));
  size_t index = 0;
  while (index < lines.size() && lines[index].find_first_not_of(" \t") == std::string::npos) ++index;
  if (index == lines.size()) return hive;
  const std::string& header = lines[index];
  if (header != "Windows Registry Editor Version 5.00" && header != "REGEDIT4") return hive;

  std::map<std::string, Value>* current = nullptr;
  for (++index; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = nullptr;
      size_t close = line.rfind(']');
      if (close == std::string::npos) continue;
      std::string name = line.substr(1, close - 1);
      bool remove = !name.empty() && name[0] == '-';
      if (remove) name.erase(0, 1);
      Root root;
      std::string path;
      if (!SplitSection(name, root, path)) continue;
      if (remove)
        EraseTree(hive, KeyId(root, path));
      else
        current = &hive.keys[KeyId(root, path)];
      continue;
    }
    if (!current) continue;
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!ReadQuoted(line, pos, name)) continue;
    } else {
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::string spec = line.substr(pos);
    if (spec == "-") {
      current->erase(Lower(name));
      continue;
    }
    Value value;
    value.name = name;
    if (!ParseData(spec, value.type, value.data)) continue;
    (*current)[Lower(name)] = std::move(value);
  }
  return hive;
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
  Hive hive;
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
  if (fresh.have_file) fresh.hive = ParseFile(bytes);
  loaded_file = std::move(fresh);
  return loaded_file;
}

// The snapshot of the key `canonical` under `root` in a parsed file; null
// when the file does not hold it. A root exists whenever the file does
// (`have_file`), even without keys.
std::unique_ptr<KeyState> Snapshot(const Hive& hive, Root root, const std::string& canonical,
                                   bool have_file) {
  std::string id = KeyId(root, canonical);
  std::string prefix = canonical.empty() ? KeyId(root, "") : id + "\\";

  auto state = std::make_unique<KeyState>();
  bool exists = canonical.empty() && have_file;
  std::set<std::string> children;
  for (const auto& [key_id, values] : hive.keys) {
    if (key_id == id) {
      exists = true;
      for (const auto& [lower, value] : values) state->values.push_back(value);
    } else if (key_id.rfind(prefix, 0) == 0) {
      exists = true;
      std::string rest = key_id.substr(prefix.size());
      children.insert(rest.substr(0, rest.find('\\')));
    }
  }
  state->sub_keys = static_cast<uint32_t>(children.size());
  if (!exists) return nullptr;
  return state;
}

}  // namespace

Key OpenKey(const FileLocation& location, Root root, const char* sub_key, Access access) {
  std::string path = RegistryFilePath(location);
  std::string canonical = CanonicalPath(sub_key ? sub_key : "");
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
    state->values.push_back(Value{"ProxyEnable", kDword, std::string("\x01\0\0\0", 4)});
    state->values.push_back(Value{"ProxyServer", kString, StringData(server)});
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
  return Snapshot(ParseFile(bytes), root, CanonicalPath(sub_key ? sub_key : ""), true).release();
}

void CloseKey(Key key) { delete key; }

void ForgetRegistryFileForTesting() {
  std::lock_guard<std::mutex> guard(loaded_mutex);
  loaded_file = LoadedFile();
}

bool QueryInfo(Key key, uint32_t& sub_keys, uint32_t& values) {
  if (!key) return false;
  sub_keys = key->sub_keys;
  values = static_cast<uint32_t>(key->values.size());
  return true;
}

bool QueryValue(Key key, const char* name, uint32_t& type, std::string& data) {
  if (!key) return false;
  std::string wanted = Lower(name ? name : "");
  for (const Value& value : key->values) {
    if (Lower(value.name) == wanted) {
      type = value.type;
      data = value.data;
      return true;
    }
  }
  return false;
}

}  // namespace platform::registry
