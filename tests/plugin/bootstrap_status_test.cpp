// The bootstrap's status on the progress display (a recording fake) while a
// scripted server makes it retry, and its Cancel, on the recorded clock.

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log_file.h"
#include "plugin/bootstrap_log.h"
#include "plugin/plugin_bootstrap.h"
#include "plugin/plugin_update.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/cc_text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/private_registry.h"
#include "tests/support/recording_ui.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"

namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Le;
using testing_support::ScriptedServer;

const char kBusy[] = R"([{"text": "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}])";
const char kVersion[] = R"([{"text": "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n150"}])";

// The recorded clock, with the display's Cancel pressed once `cancel_at`
// milliseconds have passed on it.
class CancellingClock final : public platform::Clock {
 public:
  CancellingClock(testing_support::RecordingUserInterface& ui, int64_t cancel_at)
      : ui_(ui), cancel_at_(cancel_at) {}
  int64_t NowMilliseconds() override { return recorder_.NowMilliseconds(); }
  int64_t MonotonicMilliseconds() override { return recorder_.MonotonicMilliseconds(); }
  void Sleep(uint32_t milliseconds) override {
    recorder_.Sleep(milliseconds);
    if (recorder_.ElapsedMilliseconds() >= cancel_at_) ui_.cancelled = true;
  }
  testing_support::SleepRecorder recorder_;

 private:
  testing_support::RecordingUserInterface& ui_;
  int64_t cancel_at_;
  platform::ScopedOverride<platform::Clock> use_{*this};
};

class BootstrapStatusTest : public plugin_testing::PluginFolders {
 protected:
  void SetUp() override {
    env_.Set("XDG_STATE_HOME", dir_.Join("state"));
    plugin_testing::CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  }
  testing_support::PrivateRegistry registry_;
  testing_support::RecordingUserInterface ui_;
};

TEST_F(BootstrapStatusTest, ARetryShowsItsWaitAndTheWaitsRunInSlices) {
  CC_START_OR_SKIP(server, ScriptedServer,
                   std::string(R"({"/plugin/npvtxact.dll.ver*": [)") + kBusy + ", " + kVersion + "]}");
  testing_support::SleepRecorder clock;
  EXPECT_TRUE(RunPluginBootstrap(GetPluginFunctions(),
                                 CCString(server->url("/plugin/npvtxact.dll.ver").c_str()), nullptr));
  EXPECT_EQ(plugin_calls::Version(), 150);
  EXPECT_EQ(ui_.dialog_calls.front(), "create");
  EXPECT_THAT(ui_.dialog_calls, Contains("line 1 Checking for updates"));
  EXPECT_THAT(ui_.dialog_calls, Contains("line 2 No answer from the update server, trying again in 2 s"));
  EXPECT_THAT(ui_.dialog_calls, Contains("cancelled? no"));
  EXPECT_EQ(ui_.dialog_calls.back(), "destroy");
  // The client's wait of 2 s after the 503, in slices that ask the display.
  EXPECT_THAT(clock.waits(), Each(Le(100u)));
  // The slices end at the monotonic clock, on which the test's own running
  // time passes too: together the recorded waits make up at most the 2 s.
  const uint64_t waited = std::accumulate(clock.waits().begin(), clock.waits().end(), uint64_t{0});
  EXPECT_LE(waited, 2000u);
  EXPECT_GE(waited, 1900u);
  EXPECT_GE(std::count(ui_.dialog_calls.begin(), ui_.dialog_calls.end(), "cancelled? no"), 20);
}

TEST_F(BootstrapStatusTest, ACancelEndsTheNetworkWorkAndTheInstalledCopyIsUsed) {
  CC_START_OR_SKIP(server, ScriptedServer, std::string(R"({"/plugin/npvtxact.dll.ver*": [)") + kBusy + "]}");
  constexpr int64_t kCancelAt = 1000;
  CancellingClock clock(ui_, kCancelAt);
  EXPECT_TRUE(RunPluginBootstrap(GetPluginFunctions(),
                                 CCString(server->url("/plugin/npvtxact.dll.ver").c_str()), nullptr));
  // Without the cancel the 503s would go on for 51 s of waits.
  EXPECT_LE(clock.recorder_.ElapsedMilliseconds(), kCancelAt + 100 + 500);
  EXPECT_EQ(plugin_calls::Version(), 150);
  EXPECT_EQ(testing_support::Str(GetPluginHolder().GetPath()), PerUser());
  EXPECT_EQ(server->Requests().size(), 1u);
  EXPECT_EQ(testing_support::Str(bootstrap_log::LastFailure()).rfind("No version from the update server", 0),
            0u);
  EXPECT_THAT(testing_support::ReadFile(platform::log_file::Path()),
              ::testing::HasSubstr("Cancelled by the user"));
}

}  // namespace
