/*
 * Runs RunPluginBootstrap against plug-in copies placed in temporary folders and checks what it
 * returns, which copy the shared holder ends up with, and which network stages it called. A test
 * that builds a ScriptedStages picks the required version and the download outcome; the others run
 * without that override. Fixtures are copied before the bootstrap starts, because it looks at the
 * folders during the call. The holder and its user count outlive a single test, so the base
 * fixture empties them on destruction.
 */
#include "plugin/plugin_bootstrap.h"

#include "plugin/plugin_update_stages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/throws_what.h"

namespace {

using plugin_testing::CopyFixture;

// Stands in for the network stages: a required version and a scripted
// download outcome, with the calls recorded.
class ScriptedStages final : public PluginUpdateStages {
 public:
  ScriptedStages(int version, DownloadResult download)
      : version_(version), download_(download), use_(*this) {}
  void QueryVersion(const CCString& url, int& required_version, CCString& package_url) override {
    calls.push_back(std::string("query ") + url.GetText());
    required_version = version_;
    package_url = "http://127.0.0.1/plugin/npvtxact.dll.zs";
  }
  DownloadResult Download(PluginFunctionTable& plugin, platform::library::Module, const CCString& installed,
                          int required_version, const CCString& package_url) override {
    // The last word records the holder's state at the moment of the call, which shows whether an
    // older copy was already loaded when the download began.
    calls.push_back(std::string("download ") + installed.GetText() + " " + std::to_string(required_version) +
                    " " + package_url.GetText() + (plugin.GetHolder().IsLoaded() ? " loaded" : " empty"));
    return download_;
  }
  std::vector<std::string> calls;

 private:
  int version_;
  DownloadResult download_;
  // Declared last, so it is built after the fields the stages use and destroyed before them.
  platform::ScopedOverride<PluginUpdateStages> use_;
};

class PluginBootstrapTest : public plugin_testing::PluginFolders {};

TEST_F(PluginBootstrapTest, WithoutTheNetworkStagesAnyInstalledCopyIsUsed) {
  CopyFixture(fixtures::kRecordingPluginV83, Beside());
  EXPECT_TRUE(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr));
  EXPECT_EQ(GetPluginHolder().GetPath(), Beside().c_str());
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
}

TEST_F(PluginBootstrapTest, NoInstalledCopyFails) {
  EXPECT_FALSE(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr));
  EXPECT_FALSE(GetPluginHolder().IsLoaded());
  // A file is present this time but cannot be loaded, which gives false just as a missing one
  // does.
  CopyFixture(fixtures::kNotALibraryPlugin, Beside());
  EXPECT_FALSE(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr));
}

TEST_F(PluginBootstrapTest, AnUnreadableProgramPathEndsAtOnce) {
  // A kLoaded download would make the bootstrap succeed, so the false below has to come from the
  // empty program path.
  ScriptedStages stages(0, DownloadResult::kLoaded);
  testing_support::FakeProgramPath nowhere("");
  EXPECT_FALSE(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr));
  ASSERT_EQ(stages.calls.size(), 1u);  // the query ran, the download did not
}

TEST_F(PluginBootstrapTest, ACopyOfTheRequiredVersionIsUsedWithoutDownload) {
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  // Had the download been reached, this outcome would turn the result false; 150 installed against
  // 150 required stops after the query.
  ScriptedStages stages(150, DownloadResult::kWrittenNotLoaded);
  EXPECT_TRUE(RunPluginBootstrap(GetPluginFunctions(), "http://127.0.0.1/x.ver", nullptr));
  EXPECT_EQ(stages.calls, std::vector<std::string>{"query http://127.0.0.1/x.ver"});
  EXPECT_EQ(GetPluginHolder().GetPath(), PerUser().c_str());
}

TEST_F(PluginBootstrapTest, AnOlderCopyStaysLoadedWhenTheDownloadFails) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  // 150 is below 151, so the download is tried; its failure still ends in true because the older
  // copy works.
  ScriptedStages stages(151, DownloadResult::kFailed);
  EXPECT_TRUE(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr));
  ASSERT_EQ(stages.calls.size(), 2u);
  EXPECT_EQ(stages.calls[1], "download " + Beside() + " 151 http://127.0.0.1/plugin/npvtxact.dll.zs loaded");
  EXPECT_EQ(plugin_calls::Version(), 150);
}

TEST_F(PluginBootstrapTest, TheDownloadsLoadResultIsTheResult) {
  // The scripted download loads nothing, so the holder is empty in both passes and the result
  // follows the returned DownloadResult alone.
  for (bool loaded : {true, false}) {
    plugin_testing::EmptyPluginHolder();
    ScriptedStages stages(151, loaded ? DownloadResult::kLoaded : DownloadResult::kWrittenNotLoaded);
    EXPECT_EQ(RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr), loaded);
    // The path beside the program is handed over as the installed copy although no file exists
    // there.
    EXPECT_EQ(stages.calls.back(),
              "download " + Beside() + " 151 http://127.0.0.1/plugin/npvtxact.dll.zs empty");
  }
}

TEST_F(PluginBootstrapTest, AnInstalledCopyWithoutVersionRaises) {
  CopyFixture(fixtures::kRecordingPluginNoVersion, Beside());
  // Unlike a file that cannot be loaded, this one makes the exception reach the caller instead of
  // giving false.
  EXPECT_THAT([&] { RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr); },
              testing_support::ThrowsWhat<DLLHolder::exception>("Cannot load function: PLG_Version"));
}

}  // namespace
