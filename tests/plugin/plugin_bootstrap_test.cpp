#include "plugin/plugin_bootstrap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/plugin_test_support.h"

namespace {

using plugin_testing::CopyFixture;

// Stands in for the network stages: a required version and a scripted
// download outcome, with the calls recorded.
class ScriptedStages final : public PluginUpdateStages {
 public:
  ScriptedStages(int version, std::optional<bool> download)
      : version_(version), download_(download), use_(*this) {}
  void QueryVersion(const CCString& url, int& required_version, CCString& package_url) override {
    calls.push_back(std::string("query ") + url.GetText());
    required_version = version_;
    package_url = "http://127.0.0.1/plugin/npvtxact.dll.zs";
  }
  std::optional<bool> Download(ActionDLLHolder& holder, platform::library::Module, const CCString& installed,
                               int required_version, const CCString& package_url) override {
    calls.push_back(std::string("download ") + installed.GetText() + " " + std::to_string(required_version) +
                    " " + package_url.GetText() + (holder.IsLoaded() ? " loaded" : " empty"));
    return download_;
  }
  std::vector<std::string> calls;

 private:
  int version_;
  std::optional<bool> download_;
  platform::ScopedOverride<PluginUpdateStages> use_;
};

class PluginBootstrapTest : public plugin_testing::PluginFolders {};

TEST_F(PluginBootstrapTest, WithoutTheNetworkStagesAnyInstalledCopyIsUsed) {
  CopyFixture(fixtures::kRecordingPluginV83, Beside());
  EXPECT_TRUE(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr));
  EXPECT_EQ(GetPluginHolder().GetPath(), Beside().c_str());
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
}

TEST_F(PluginBootstrapTest, NoInstalledCopyFails) {
  EXPECT_FALSE(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr));
  EXPECT_FALSE(GetPluginHolder().IsLoaded());
  CopyFixture(fixtures::kNotALibraryPlugin, Beside());
  EXPECT_FALSE(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr));
}

TEST_F(PluginBootstrapTest, AnUnreadableProgramPathEndsAtOnce) {
  ScriptedStages stages(0, true);
  testing_support::FakeProgramPath nowhere("");
  EXPECT_FALSE(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr));
  ASSERT_EQ(stages.calls.size(), 1u);  // the query ran, the download did not
}

TEST_F(PluginBootstrapTest, ACopyOfTheRequiredVersionIsUsedWithoutDownload) {
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  ScriptedStages stages(150, false);
  EXPECT_TRUE(RunPluginBootstrap(GetPluginHolder(), "http://127.0.0.1/x.ver", nullptr));
  EXPECT_EQ(stages.calls, std::vector<std::string>{"query http://127.0.0.1/x.ver"});
  EXPECT_EQ(GetPluginHolder().GetPath(), PerUser().c_str());
}

TEST_F(PluginBootstrapTest, AnOlderCopyStaysLoadedWhenTheDownloadFails) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  ScriptedStages stages(151, std::nullopt);
  EXPECT_TRUE(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr));
  ASSERT_EQ(stages.calls.size(), 2u);
  EXPECT_EQ(stages.calls[1], "download " + Beside() + " 151 http://127.0.0.1/plugin/npvtxact.dll.zs loaded");
  EXPECT_EQ(plugin_calls::Version(), 150);
}

TEST_F(PluginBootstrapTest, TheDownloadsLoadResultIsTheResult) {
  for (bool loaded : {true, false}) {
    plugin_testing::EmptyPluginHolder();
    ScriptedStages stages(151, loaded);
    EXPECT_EQ(RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr), loaded);
    EXPECT_EQ(stages.calls.back(),
              "download " + Beside() + " 151 http://127.0.0.1/plugin/npvtxact.dll.zs empty");
  }
}

TEST_F(PluginBootstrapTest, AnInstalledCopyWithoutVersionRaises) {
  CopyFixture(fixtures::kRecordingPluginNoVersion, Beside());
  try {
    RunPluginBootstrap(GetPluginHolder(), CCString(), nullptr);
    FAIL() << "no exception";
  } catch (const DLLHolder::exception& error) {
    EXPECT_STREQ(error.what(), "Cannot load function: PLG_Version");
  }
}

}  // namespace
