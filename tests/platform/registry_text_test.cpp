#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

namespace registry = platform::registry;

const std::string kFile =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Veltrane\\Plugin]\r\n"
    "\"Version\"=dword:00000099\r\n"
    "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
    "[HKEY_CURRENT_USER\\Software\\Veltrane\\Plugin\\Child]\r\n"
    "@=\"x\"\r\n";

struct Opened {
  registry::Key key;
  ~Opened() { registry::CloseKey(key); }
};

// OpenKeyInText answers as OpenKey does on the same text in the registry
// file.
TEST(RegistryTextTest, ATextGivesTheKeysTheFileGives) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("registry.reg");
  testing_support::WriteFile(path, kFile);
  setenv("VELTRANE_REGISTRY", path.c_str(), 1);

  for (const char* sub_key : {"", "software\\veltrane\\plugin", "Software\\Veltrane\\Plugin\\Child", "Software\\Nope"}) {
    Opened text{registry::OpenKeyInText(kFile, registry::Root::kCurrentUser, sub_key)};
    Opened file{registry::OpenKey(registry::Root::kCurrentUser, sub_key, registry::Access::kRead)};
    ASSERT_EQ(text.key != nullptr, file.key != nullptr) << sub_key;
    if (!text.key) continue;
    uint32_t text_keys = 0, text_values = 0, file_keys = 0, file_values = 0;
    ASSERT_TRUE(registry::QueryInfo(text.key, text_keys, text_values));
    ASSERT_TRUE(registry::QueryInfo(file.key, file_keys, file_values));
    EXPECT_EQ(text_keys, file_keys) << sub_key;
    EXPECT_EQ(text_values, file_values) << sub_key;
  }
  unsetenv("VELTRANE_REGISTRY");

  Opened plugin{registry::OpenKeyInText(kFile, registry::Root::kCurrentUser, "Software\\Veltrane\\Plugin")};
  uint32_t type = 0;
  std::string data;
  ASSERT_TRUE(registry::QueryValue(plugin.key, "bin", type, data));
  EXPECT_EQ(type, registry::kBinary);
  EXPECT_EQ(data, std::string("\x01\x02\x03"));
  ASSERT_TRUE(registry::QueryValue(plugin.key, "Version", type, data));
  EXPECT_EQ(data, std::string("\x99\0\0\0", 4));
  EXPECT_EQ(registry::OpenKeyInText(kFile, registry::Root::kLocalMachine, "Software\\Veltrane"), nullptr);
  EXPECT_EQ(registry::OpenKeyInText("not a registry file", registry::Root::kCurrentUser, "Software"), nullptr);
}

}  // namespace
