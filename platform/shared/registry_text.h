#pragma once
// The ".reg" export format read into keys and values, for the registry file
// on POSIX and for OpenKeyInText everywhere:
//
//   Windows Registry Editor Version 5.00      (or REGEDIT4; a UTF-16 file too)
//   [HKEY_CURRENT_USER\Software\Veltrane]     a key; [-...] removes a tree
//   "Name"="text"                             REG_SZ, \\ and \" escaped
//   @="default"                               the default value
//   "Count"=dword:0000000a                    REG_DWORD
//   "Bin"=hex:01,02,\                         REG_BINARY, wrapped lines
//     03
//   "Path"=hex(2):25,00,00,00                 any type by number
//   "Gone"=-                                  removes the value
//
// Sub-key paths compare without letter case; empty names between "\\" are
// dropped ("a\\\\b\\" is "a\\b").

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::registry_text {

struct Value {
  std::string name;  // as written in the text
  uint32_t type = registry::kNone;
  std::string data;  // the raw bytes, string data as UTF-16LE with its NUL
};

// One key as read: its values in name order and the number of its direct
// sub-keys.
struct KeyValues {
  std::vector<Value> values;
  uint32_t sub_keys = 0;
};

// The keys of one text, by root and canonical path.
struct Hive {
  std::map<std::string, std::map<std::string, Value>> keys;
};

Hive Parse(const std::string& bytes);

// The key `sub_key` of `root` in `hive`; null when the hive does not hold
// it. A root itself exists when `roots_exist` (a file that was read), even
// without keys.
std::unique_ptr<KeyValues> Find(const Hive& hive, registry::Root root, std::string_view sub_key,
                                bool roots_exist);

// The value named `name` (any letter case; "" is the default value), or
// null.
const Value* FindValue(const KeyValues& key, std::string_view name);

// "Software\\\\Microsoft\\" => "software\\microsoft".
std::string CanonicalPath(std::string_view path);

// UTF-8 text as REG_SZ data: UTF-16LE with the terminating NUL.
std::string StringData(std::string_view utf8);

}  // namespace platform::registry_text
