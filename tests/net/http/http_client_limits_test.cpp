// The client's time limits against the scripted server: the low-speed
// limit, the network deadline, and a transfer that outlives the deadline
// because it keeps delivering. Time is measured on the recorded clock.

#include <gtest/gtest.h>

#include <string>

#include "net/http/http_client.h"
#include "net/socket/network_deadline.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/sleep_recorder.h"

namespace {

using testing_support::DripStep;
using testing_support::RepeatStep;
using testing_support::ScriptedServer;
using testing_support::SleepStep;
using testing_support::StallStep;
using testing_support::TextStep;

class ClientLimitsTest : public ::testing::Test {
 protected:
  void Start(const std::string& answer_steps) {
    CC_START_INTO_OR_SKIP(server_, ScriptedServer, "{\"/f\": [[" + answer_steps + "]]}");
    client_.userAgent = "Kestrel Player/1.0.3.154";
    client_.lowSpeedTimeMs = 300;
  }
  // The what() of the failure that reaches the caller ("" for none).
  std::string Fetch() {
    try {
      client_.Request("GET", server_->url("/f").c_str());
      body_ = http_test::Str(client_.Body());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  http_test::PrivateRegistry registry_;
  testing_support::SleepRecorder clock_;
  std::unique_ptr<ScriptedServer> server_;
  cc::HTTPClient client_;
  std::string body_;
};

// Twenty bytes a second keep every 30 s receive wait short, yet fall far
// below 1024 bytes in the (shortened) window: each of the three passes ends
// as a time-out after one window.
TEST_F(ClientLimitsTest, ASlowDripEndsAsATimeOutAfterEachWindow) {
  Start(DripStep("HTTP/1.1 200 OK\r\nX-Slow: " + std::string(2000, 'd'), 0.05));
  EXPECT_EQ(Fetch(),
            "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)");
  EXPECT_EQ(server_->Requests().size(), 3u);
  EXPECT_GE(clock_.ElapsedMilliseconds(), 3 * 300);
  EXPECT_LE(clock_.ElapsedMilliseconds(), 3 * 300 + 1000);
}

// A silent peer costs no more than the deadline: the wait is cut there and
// no further pass begins.
TEST_F(ClientLimitsTest, TheDeadlineCutsTheWaitForASilentPeer) {
  Start(StallStep(30));
  client_.lowSpeedTimeMs = 30000;
  cc::NetworkDeadline limit(500);
  EXPECT_EQ(Fetch(),
            "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)");
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_GE(clock_.ElapsedMilliseconds(), 500);
  EXPECT_LE(clock_.ElapsedMilliseconds(), 500 + 1000);
}

// 16 KiB every 100 ms is far above the low-speed limit: the body may finish
// although the deadline passes in the middle of it.
TEST_F(ClientLimitsTest, ATransferThatKeepsDeliveringFinishesPastTheDeadline) {
  std::string steps = TextStep("HTTP/1.1 200 OK\r\nContent-Length: 163840\r\n\r\n");
  for (int i = 0; i < 10; ++i) steps += ", " + RepeatStep(std::string(16384, 'r'), 1) + ", " + SleepStep(0.1);
  Start(steps);
  cc::NetworkDeadline limit(300);
  EXPECT_EQ(Fetch(), "");
  EXPECT_EQ(body_, std::string(163840, 'r'));
  EXPECT_GE(clock_.ElapsedMilliseconds(), 900);  // well past the deadline
}

}  // namespace
