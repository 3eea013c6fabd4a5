#include "common/registry_key.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Points the registry at a file in a fresh folder and clears the proxy
// variables for the test's duration.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Join("registry.reg");
    setenv("VELTRANE_REGISTRY", path_.c_str(), 1);
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    unsetenv("VELTRANE_REGISTRY");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void Write(const std::string& body) { Replace("Windows Registry Editor Version 5.00\r\n\r\n" + body); }
  // The file is read once per run: a test that changes it says so.
  void Replace(const std::string& text) {
    WriteFile(path_, text);
    platform::registry::ForgetRegistryFileForTesting();
  }

  TempDir dir_;
  std::string path_;
  std::map<std::string, std::string> saved_;
};

TEST_F(RegistryKeyTest, ReadsTextValuesAndTheDefaultValue) {
  Write(
      "[HKEY_CLASSES_ROOT\\CLSID\\{AB}\\DefaultIcon]\r\n"
      "@=\"C:\\\\Program Files\\\\x\\\\npvtxact.dll,0\"\r\n"
      "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
      "\"Unicode\"=\"gr\xC3\xBC\xC3\x9F\"\r\n");
  RegistryKey key;
  ASSERT_TRUE(key.Open("clsid\\{ab}\\defaulticon", RegistryKey::kClassesRoot));
  EXPECT_NE(key.GetHandle(), nullptr);
  EXPECT_EQ(key.GetString(""), "C:\\Program Files\\x\\npvtxact.dll,0");
  EXPECT_EQ(key.GetString("quoted"), "say \"hi\"");
  EXPECT_EQ(key.GetString("Unicode"), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(key.GetString("Missing"), "");
  EXPECT_FALSE(key.IsEmpty());
  key.Close();
  EXPECT_EQ(key.GetHandle(), nullptr);
  EXPECT_TRUE(key.IsEmpty());
  EXPECT_EQ(key.GetString(""), "");
}

TEST_F(RegistryKeyTest, ValueTypesOtherThanTextReadAsEmpty) {
  // hex(2) is "%TEMP%\a" in UTF-16; it stays unexpanded. A value wrapped
  // over two lines, as the registry editor writes long data, joins up.
  Write(
      "[HKEY_CURRENT_USER\\Software\\T]\r\n"
      "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,\\\r\n"
      "  61,00,00,00\r\n"
      "\"Number\"=dword:0000000a\r\n"
      "\"Blob\"=hex:01,02,03\r\n"
      "\"Empty\"=\"\"\r\n"
      "\"NoNul\"=hex(1):41,00,42,00\r\n"
      "\"EarlyNul\"=hex(1):41,00,00,00,42,00\r\n");
  RegistryKey key;
  ASSERT_TRUE(key.Open("Software\\T", RegistryKey::kCurrentUser));
  EXPECT_EQ(key.GetString("Expand"), "%TEMP%\\a");
  EXPECT_EQ(key.GetString("Number"), "");
  EXPECT_EQ(key.GetString("Blob"), "");
  EXPECT_EQ(key.GetString("Empty"), "");
  EXPECT_EQ(key.GetString("NoNul"), "AB");
  EXPECT_EQ(key.GetString("EarlyNul"), "A");

  uint32_t number = 0;
  EXPECT_TRUE(ReadRegistryDword(key.GetHandle(), "Number", number));
  EXPECT_EQ(number, 10u);
  EXPECT_TRUE(ReadRegistryDword(key.GetHandle(), "Blob", number));
  EXPECT_EQ(number, 0x030201u);
  EXPECT_FALSE(ReadRegistryDword(key.GetHandle(), "Expand", number));
  EXPECT_FALSE(ReadRegistryDword(key.GetHandle(), "Missing", number));
  EXPECT_FALSE(ReadRegistryDword(nullptr, "Number", number));
}

TEST_F(RegistryKeyTest, MissingKeysAndFilesLeaveTheKeyClosed) {
  RegistryKey key;
  EXPECT_FALSE(key.Open("Software\\T", RegistryKey::kCurrentUser));  // no file at all
  Write("[HKEY_CURRENT_USER\\Software\\T]\r\n\"A\"=\"1\"\r\n");
  ASSERT_TRUE(key.Open("Software\\T", RegistryKey::kCurrentUser));
  EXPECT_FALSE(key.Open("Software\\Other", RegistryKey::kCurrentUser));
  EXPECT_EQ(key.GetHandle(), nullptr);  // the failed open closed the old key
  EXPECT_FALSE(key.Open("Software\\T", RegistryKey::kLocalMachine));

  Replace("not a registry export\n[HKEY_CURRENT_USER\\Software\\T]\n");
  EXPECT_FALSE(key.Open("Software\\T", RegistryKey::kCurrentUser));
}

TEST_F(RegistryKeyTest, IsEmptyCountsSubKeysAndValues) {
  Write(
      "[HKEY_CURRENT_USER\\Software\\Parent\\Child]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Bare]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Gone]\r\n\"A\"=\"1\"\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Dropped]\r\n\"A\"=\"1\"\r\n\"A\"=-\r\n");
  RegistryKey key;
  ASSERT_TRUE(key.Open("Software\\Parent", RegistryKey::kCurrentUser));  // exists through its child
  EXPECT_FALSE(key.IsEmpty());
  ASSERT_TRUE(key.Open("Software\\Bare", RegistryKey::kCurrentUser));
  EXPECT_TRUE(key.IsEmpty());
  ASSERT_TRUE(key.Open("Software\\Dropped", RegistryKey::kCurrentUser));
  EXPECT_TRUE(key.IsEmpty());
  EXPECT_FALSE(key.Open("Software\\Gone", RegistryKey::kCurrentUser));
}

TEST_F(RegistryKeyTest, CopiesShareTheOpenKeyUntilBothClose) {
  Write("[HKEY_CURRENT_USER\\Software\\T]\r\n\"A\"=\"1\"\r\n");
  RegistryKey first;
  ASSERT_TRUE(first.Open("Software\\T", RegistryKey::kCurrentUser));
  RegistryKey second = first;
  EXPECT_EQ(second.GetHandle(), first.GetHandle());
  first.Close();
  EXPECT_EQ(first.GetHandle(), nullptr);
  ASSERT_NE(second.GetHandle(), nullptr);
  EXPECT_EQ(second.GetString("A"), "1");  // the handle is still open
  second.Close();
  EXPECT_EQ(second.GetHandle(), nullptr);
  second.Close();  // closing an empty key does nothing
}

TEST_F(RegistryKeyTest, TheProxyKeyComesFromTheEnvironmentWhenTheFileLacksIt) {
  RegistryKey key;
  EXPECT_FALSE(key.Open(kSettings, RegistryKey::kCurrentUser));
  setenv("HTTP_PROXY", "http://user:secret@proxy.example:3128/", 1);
  ASSERT_TRUE(key.Open(kSettings, RegistryKey::kCurrentUser));
  uint32_t enabled = 0;
  EXPECT_TRUE(ReadRegistryDword(key.GetHandle(), "ProxyEnable", enabled));
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(key.GetString("ProxyServer"), "proxy.example:3128");

  setenv("http_proxy", "127.0.0.1:8080", 1);  // the lower-case form wins
  ASSERT_TRUE(key.Open(kSettings, RegistryKey::kCurrentUser));
  EXPECT_EQ(key.GetString("ProxyServer"), "127.0.0.1:8080");

  // A key held in the file is used as it is.
  Write(std::string("[HKEY_CURRENT_USER\\") + kSettings + "]\r\n\"ProxyEnable\"=dword:00000000\r\n");
  ASSERT_TRUE(key.Open(kSettings, RegistryKey::kCurrentUser));
  EXPECT_TRUE(ReadRegistryDword(key.GetHandle(), "ProxyEnable", enabled));
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(key.GetString("ProxyServer"), "");

  setenv("http_proxy", "", 1);
  unsetenv("HTTP_PROXY");
  std::remove(path_.c_str());
  platform::registry::ForgetRegistryFileForTesting();
  EXPECT_FALSE(key.Open(kSettings, RegistryKey::kCurrentUser));
}

// Without $VELTRANE_REGISTRY the program's registry file is the one in its
// company folder under $XDG_CONFIG_HOME.
TEST_F(RegistryKeyTest, WithoutTheVariableTheFileIsInTheCompanyFolder) {
  std::filesystem::create_directories(dir_.Join("config/Veltrane"));
  WriteFile(
      dir_.Join("config/Veltrane/registry.reg"),
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"A\"=\"here\"\r\n");
  testing_support::ScopedEnv env(
      {{"VELTRANE_REGISTRY", std::nullopt}, {"XDG_CONFIG_HOME", dir_.Join("config")}});
  RegistryKey key;
  ASSERT_TRUE(key.Open("Software\\T", RegistryKey::kCurrentUser));
  EXPECT_EQ(key.GetString("A"), "here");
  key.Close();
}

TEST_F(RegistryKeyTest, AKeyTheUserMayReadButNotWriteOpens) {
  Write("[HKEY_CURRENT_USER\\Software\\T]\r\n\"A\"=\"readable\"\r\n");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);  // owned by the test's user
  int code = testing_support::RunUnprivileged([] {
    // Full access needs a registry the user may write: refused here.
    platform::registry::Key full =
        platform::registry::OpenKey(kProgramRegistryFile, platform::registry::Root::kCurrentUser,
                                    "Software\\T", platform::registry::Access::kAll);
    if (full) return 10;
    RegistryKey key;
    if (!key.Open("Software\\T", RegistryKey::kCurrentUser)) return 11;
    if (key.GetString("A") != "readable") return 12;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(RegistryClassId, IsTheBuildTimeGuidInRegistryForm) {
  std::string id = build_config::kPluginClassId;
  ASSERT_EQ(id.size(), 36u);
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F')) << id;
  }
}

}  // namespace
