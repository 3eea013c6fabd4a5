// The client's limits against the scripted server: the low-speed limit, the
// network deadline, a transfer that outlives the deadline because it keeps
// delivering, and the memory a peer's announced size may make the client
// take. Time is measured on the recorded clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "net/http/http_client.h"
#include "net/socket/network_deadline.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/memory_ceiling.h"
#include "tests/support/returns_in_child.h"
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

// A peer may announce a body of 1 GiB, as one length or as one chunk, send
// 6 MiB of it and fall silent: the client faults in its pages only a little
// ahead of what arrives, so its resident memory grows by far less than the
// announced size (measured in a child, whose peak starts at the fork).
TEST_F(ClientLimitsTest, AnAnnouncedBodyIsFaultedInOnlyAheadOfWhatArrives) {
  constexpr int kMiB = 1 << 20;
  const struct {
    const char* name;
    std::string head;
  } kRows[] = {
      {"one length", "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"},
      {"one chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    server_.reset();
    Start(TextStep(row.head) + ", " + RepeatStep(std::string(65536, 'z'), 96) + ", " + StallStep(30));
    const int grown_mib = testing_support::ReturnsInChild([&] {
      const uint64_t before = testing_support::PeakResidentBytes();
      cc::NetworkDeadline limit(500);
      const std::string error = Fetch();
      if (error !=
          "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)") {
        std::cerr << "the fetch ended with \"" << error << "\"\n";
        return 255;
      }
      return static_cast<int>(
          std::min<uint64_t>(254, (testing_support::PeakResidentBytes() - before) / kMiB));
    });
    // 6 MiB received, 4 MiB faulted in ahead, the socket's 1 MiB buffer (9
    // to 11 MiB in all); under AddressSanitizer also the shadow of the freed
    // 1 GiB (an eighth) and the sanitizer's own bookkeeping.
    EXPECT_LE(grown_mib, 20 + (testing_support::MemoryCeilingBySanitizer() ? 1024 / 8 + 8 : 0));
    EXPECT_GE(grown_mib, 6);
  }
}

}  // namespace
