#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/returns_in_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace registry = platform::registry;

// The program names its registry file; these tests name theirs the same way.
constexpr registry::FileLocation kLocation{"VELTRANE_REGISTRY", "Veltrane"};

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

  for (const char* sub_key :
       {"", "software\\veltrane\\plugin", "Software\\Veltrane\\Plugin\\Child", "Software\\Nope"}) {
    Opened text{registry::OpenKeyInText(kFile, registry::Root::kCurrentUser, sub_key)};
    Opened file{registry::OpenKey(kLocation, registry::Root::kCurrentUser, sub_key, registry::Access::kRead)};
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
  EXPECT_EQ(registry::OpenKeyInText("not a registry file", registry::Root::kCurrentUser, "Software"),
            nullptr);
}

// The registry file at a fresh path, with no proxy from the environment.
class RegistryFileTest : public ::testing::Test {
 protected:
  RegistryFileTest()
      : path_(dir_.Join("registry.reg")),
        env_({{"VELTRANE_REGISTRY", path_}, {"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}}) {}

  // The value "V" of HKCU\Software\T as text, "none" without the key,
  // "no value" without the value.
  static std::string Value() {
    Opened opened{
        registry::OpenKey(kLocation, registry::Root::kCurrentUser, "Software\\T", registry::Access::kRead)};
    if (!opened.key) return "none";
    uint32_t type = 0;
    std::string data;
    if (!registry::QueryValue(opened.key, "V", type, data)) return "no value";
    return data.substr(0, 2);  // the first UTF-16 unit, enough for one letter
  }
  static std::string File(char letter) {
    return kHeader + "[HKEY_CURRENT_USER\\Software\\T]\r\n\"V\"=\"" + std::string(1, letter) + "\"\r\n";
  }

  static inline const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
  testing_support::TempDir dir_;
  std::string path_;
  testing_support::ScopedEnv env_;
};

// A run reads the file once: what changes at the same path later is not
// seen; another path is.
TEST_F(RegistryFileTest, IsReadOncePerRun) {
  testing_support::WriteFile(path_, File('a'));
  EXPECT_EQ(Value(), std::string("a\0", 2));
  testing_support::WriteFile(path_, File('b'));
  EXPECT_EQ(Value(), std::string("a\0", 2));
  testing_support::WriteFile(path_ + ".new", File('c'));
  ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  EXPECT_EQ(Value(), std::string("a\0", 2));

  const std::string other = dir_.Join("other.reg");
  testing_support::WriteFile(other, File('d'));
  env_.Set("VELTRANE_REGISTRY", other);
  EXPECT_EQ(Value(), std::string("d\0", 2));
  env_.Set("VELTRANE_REGISTRY", path_);
  EXPECT_EQ(Value(), std::string("c\0", 2));

  testing_support::WriteFile(path_, File('e'));
  registry::ForgetRegistryFileForTesting();
  EXPECT_EQ(Value(), std::string("e\0", 2));
}

// A file above 16 MiB is no registry at all, like a missing file: not even
// the roots exist.
TEST_F(RegistryFileTest, AFileAbove16MiBIsAnEmptyRegistry) {
  constexpr size_t kLimit = 16 * 1024 * 1024;
  for (size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    std::string text = File('a') + ";";
    text.append(size - text.size() - 2, 'x');
    text += "\r\n";
    ASSERT_EQ(text.size(), size);
    testing_support::WriteFile(path_, text);
    registry::ForgetRegistryFileForTesting();
    EXPECT_EQ(Value(), size == kLimit ? std::string("a\0", 2) : "none");
    Opened root{registry::OpenKey(kLocation, registry::Root::kCurrentUser, "", registry::Access::kRead)};
    EXPECT_EQ(root.key != nullptr, size == kLimit);
  }
}

// A FIFO at the path whose other end nobody ever opens: only an open that
// does not wait for a writer can return. It is no registry file.
TEST_F(RegistryFileTest, AFIFOAtThePathDoesNotBlock) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  int code = testing_support::ReturnsInChild([] {
    Opened root{registry::OpenKey(kLocation, registry::Root::kCurrentUser, "", registry::Access::kRead)};
    return root.key == nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << (code == testing_support::kHung ? "the open blocked" : "");
}

// Without the variable the file lies in the caller's folder under
// $XDG_CONFIG_HOME, else under $HOME/.config.
TEST_F(RegistryFileTest, WithoutTheVariableTheCallersFolderHoldsTheFile) {
  std::filesystem::create_directories(dir_.Join("config/Product"));
  std::filesystem::create_directories(dir_.Join("home/.config/Product"));
  testing_support::WriteFile(dir_.Join("config/Product/registry.reg"), File('x'));
  testing_support::WriteFile(dir_.Join("home/.config/Product/registry.reg"), File('y'));
  const registry::FileLocation product{"CC_TEST_NO_SUCH_VARIABLE", "Product"};
  auto value = [&] {
    Opened opened{
        registry::OpenKey(product, registry::Root::kCurrentUser, "Software\\T", registry::Access::kRead)};
    uint32_t type = 0;
    std::string data;
    return opened.key && registry::QueryValue(opened.key, "V", type, data) ? data.substr(0, 2) : "none";
  };
  testing_support::ScopedEnv env({{"CC_TEST_NO_SUCH_VARIABLE", std::nullopt},
                                  {"XDG_CONFIG_HOME", dir_.Join("config")},
                                  {"HOME", dir_.Join("home")}});
  EXPECT_EQ(value(), std::string("x\0", 2));
  env.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(value(), std::string("y\0", 2));
}

}  // namespace
