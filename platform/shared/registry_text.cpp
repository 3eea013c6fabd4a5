/*
 * Reads a registry export into a map of keys and looks up keys and values in it. Parse decodes the
 * bytes, joins wrapped lines and walks them in order, while a pointer to the key of the latest
 * section header decides where each value goes. Keys and values are filed under lower-case names,
 * so the lookups fold their arguments the same way before comparing. A line that cannot be
 * understood is skipped without failing the rest of the text.
 */
#include "platform/shared/registry_text.h"

#include <set>
#include <sstream>

#include "platform/text.h"

namespace platform::registry_text {
namespace {

using registry::Root;

struct RootName {
  const char* name;
  Root root;
};

// Names here must be in lower case, because SplitSection folds the root name before it compares.
// The long and short names of a root give the same Root and so reach the same keys.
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

// Folds ASCII letters only. The bytes of other UTF-8 characters pass unchanged, so names that
// differ in the case of an accented letter stay distinct.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The root's number in front keeps equal paths under different roots apart. The id of a root
// itself ends in the colon, which Find relies on for its prefix.
std::string KeyId(Root root, const std::string& canonical) {
  return std::to_string(static_cast<int>(root)) + ":" + canonical;
}

// Reads a quoted text with the ".reg" escapes \\ and \" from `line` at
// `pos` (which points at the opening quote). Moves `pos` past the closing
// quote; false when the text is not closed.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& text) {
  text.clear();
  for (size_t i = pos + 1; i < line.size(); ++i) {
    char c = line[i];
    // The character after a backslash is taken as it is, so an escaped quote does not close the
    // text.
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
      // An empty item before a comma is refused, but an empty text or a trailing comma is
      // accepted: "1,2," gives the two bytes 01 02.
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
    type = registry::kString;
    data = StringData(text);
    return true;
  }
  std::string lower = Lower(spec);
  if (lower.rfind("dword:", 0) == 0) {
    std::string digits = spec.substr(6);
    // Eight digits at most keep the number within 32 bits; fewer are accepted.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t number = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    type = registry::kDword;
    data.clear();
    // Stored low byte first: dword:0000000a becomes 0A 00 00 00.
    for (int i = 0; i < 4; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }
  if (lower.rfind("hex:", 0) == 0) {
    type = registry::kBinary;
    return ParseHexBytes(spec.substr(4), data);
  }
  if (lower.rfind("hex(", 0) == 0) {
    size_t close = lower.find("):");
    // The digits start at index 4, so a close of 4 means empty parentheses. The type is read as
    // hexadecimal: "hex(b):" gives 11.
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

// Splits the text into logical lines: CR LF and LF end a line; a line whose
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
    // Indentation is dropped only on a continuation, so "hex:01,02,\" followed by "  03" joins to
    // "hex:01,02,03".
    if (continuing) {
      size_t first = piece.find_first_not_of(" \t");
      piece = first == std::string::npos ? std::string() : piece.substr(first);
    }
    size_t last = piece.find_last_not_of(" \t");
    piece = last == std::string::npos ? std::string() : piece.substr(0, last + 1);
    // Only hex data may wrap. Without the "=hex" test, a comment such as "; C:\dir\" would swallow
    // the line after it.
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
  // A text that ends in the middle of a wrap still yields what was gathered.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string DecodeText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // A UTF-16 export, as the registry editor writes it.
    std::u16string units;
    // Starts after the two-byte mark and ignores a lone last byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
  }
  // The UTF-8 mark must go, or Parse would not recognise the header line.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  return bytes;
}

// Without a backslash the whole name is taken as the root and the path is empty. The outputs are
// set only when the root is known.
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

// The backslash added to the id protects siblings: removing "software\a" leaves "software\ab" in
// place.
void EraseTree(Hive& hive, const std::string& id) {
  for (auto it = hive.keys.begin(); it != hive.keys.end();) {
    if (it->first == id || it->first.rfind(id + "\\", 0) == 0)
      it = hive.keys.erase(it);
    else
      ++it;
  }
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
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

// Each unit is written low byte first whatever the machine's own order, so "A" gives 41 00 00 00.
std::string StringData(std::string_view utf8) {
  std::string data;
  for (char16_t unit : platform::Utf8ToUtf16(utf8)) {
    data += static_cast<char>(unit & 0xFF);
    data += static_cast<char>(unit >> 8);
  }
  data.append(2, '\0');
  return data;
}

Hive Parse(const std::string& bytes) {
  Hive hive;
  std::vector<std::string> lines = LogicalLines(DecodeText(bytes));
  size_t index = 0;
  while (index < lines.size() && lines[index].find_first_not_of(" \t") == std::string::npos) ++index;
  if (index == lines.size()) return hive;
  const std::string& header = lines[index];
  // The header must match exactly, letter case included. Any other text gives an empty hive, which
  // the caller cannot tell from an export without keys.
  if (header != "Windows Registry Editor Version 5.00" && header != "REGEDIT4") return hive;

  std::map<std::string, Value>* current = nullptr;
  for (++index; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared before the header is judged, so values below a malformed, unknown or removed
      // section are dropped instead of landing in the previous key. It also means EraseTree cannot
      // leave this pointer dangling.
      current = nullptr;
      // The last bracket closes the section, so a key name may itself contain ']'.
      size_t close = line.rfind(']');
      if (close == std::string::npos) continue;
      std::string name = line.substr(1, close - 1);
      bool remove = !name.empty() && name[0] == '-';
      if (remove) name.erase(0, 1);
      Root root;
      std::string path;
      if (!SplitSection(name, root, path)) continue;
      // Indexing the map creates the key even if no value follows, and a repeated section adds to
      // the key already there. Map nodes do not move, so the pointer survives later insertions.
      if (remove)
        EraseTree(hive, KeyId(root, path));
      else
        current = &hive.keys[KeyId(root, path)];
      continue;
    }
    if (!current) continue;
    std::string name;
    size_t pos = 0;
    // The name stays empty for '@', which files the default value under "".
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
    // Unreadable data leaves an earlier value of the same name as it was; readable data replaces
    // it, spelling included.
    if (!ParseData(spec, value.type, value.data)) continue;
    (*current)[Lower(name)] = std::move(value);
  }
  return hive;
}

std::unique_ptr<KeyValues> Find(const Hive& hive, Root root, std::string_view sub_key, bool roots_exist) {
  const std::string canonical = CanonicalPath(sub_key);
  const std::string id = KeyId(root, canonical);
  // A root's id already ends in its separator, the colon; any other key needs a backslash so that
  // "a" does not claim "ab".
  const std::string prefix = canonical.empty() ? KeyId(root, "") : id + "\\";

  auto key = std::make_unique<KeyValues>();
  bool exists = canonical.empty() && roots_exist;
  std::set<std::string> children;
  for (const auto& [key_id, values] : hive.keys) {
    if (key_id == id) {
      exists = true;
      for (const auto& [lower, value] : values) key->values.push_back(value);
    } else if (key_id.rfind(prefix, 0) == 0) {
      // A key exists as soon as something below it does, even if it had no section of its own.
      exists = true;
      std::string rest = key_id.substr(prefix.size());
      // Only the first name below the key is kept, and the set drops repeats: under "a", the keys
      // "a\b\c" and "a\b\d" count as one sub-key.
      children.insert(rest.substr(0, rest.find('\\')));
    }
  }
  key->sub_keys = static_cast<uint32_t>(children.size());
  if (!exists) return nullptr;
  return key;
}

const Value* FindValue(const KeyValues& key, std::string_view name) {
  const std::string wanted = Lower(name);
  for (const Value& value : key.values) {
    if (Lower(value.name) == wanted) return &value;
  }
  return nullptr;
}

}  // namespace platform::registry_text
