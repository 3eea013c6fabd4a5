// Fuzz target: the ".reg" registry file reader (encodings, logical lines,
// sections, value names and data forms), through OpenKeyInText. The input
// is the file's bytes. Every key a section line of the input names is
// opened, and every value name a line of the input names is queried in it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace {

namespace registry = platform::registry;

constexpr registry::Root kRoots[] = {registry::Root::kClassesRoot, registry::Root::kCurrentUser,
                                     registry::Root::kLocalMachine, registry::Root::kUsers,
                                     registry::Root::kCurrentConfig};

// Scope-bound key.
struct OpenedKey {
  registry::Key key;
  ~OpenedKey() { registry::CloseKey(key); }
};

registry::Root RootNamed(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "hkey_classes_root" || name == "hkcr") return registry::Root::kClassesRoot;
  if (name == "hkey_local_machine" || name == "hklm") return registry::Root::kLocalMachine;
  if (name == "hkey_users" || name == "hku") return registry::Root::kUsers;
  if (name == "hkey_current_config" || name == "hkcc") return registry::Root::kCurrentConfig;
  return registry::Root::kCurrentUser;
}

// Queries a value. Its data is the file's own: "hex(N):" gives any bytes
// any type, so only the size is bounded (UTF-16 of quoted text is at most
// twice the text, plus the NUL).
void CheckValue(registry::Key key, const std::string& name, size_t file_size) {
  uint32_t type = 0;
  std::string data;
  if (!registry::QueryValue(key, name.c_str(), type, data)) return;
  if (data.size() > 2 * file_size + 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The keys and value names the input mentions, read roughly from its raw
  // lines: the parser decides what they really are. A section is opened
  // under the root it names (hkcu when the name is no root's).
  std::vector<std::pair<registry::Root, std::string>> sections;
  std::vector<std::string> names{""};
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line) && sections.size() < 12 && names.size() < 16) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line[0] == '[') {
      size_t close = line.rfind(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      size_t separator = name.find('\\');
      sections.emplace_back(RootNamed(name.substr(0, separator)),
                            separator == std::string::npos ? std::string() : name.substr(separator + 1));
    } else if (line.size() > 1 && line[0] == '"') {
      names.push_back(line.substr(1, line.find('"', 1) - 1));
    }
  }
  for (registry::Root root : kRoots) {
    OpenedKey whole{registry::OpenKeyInText(bytes, root, "")};
    if (!whole.key) std::abort();  // a root exists whenever the file does
    sections.emplace_back(root, "Software");
  }

  for (const auto& [root, section] : sections) {
    OpenedKey opened{registry::OpenKeyInText(bytes, root, section.c_str())};
    uint32_t sub_keys = 0, values = 0;
    if (registry::QueryInfo(opened.key, sub_keys, values) != (opened.key != nullptr)) std::abort();
    if (!opened.key) continue;
    for (const std::string& name : names) CheckValue(opened.key, name, size);
  }
  return 0;
}
