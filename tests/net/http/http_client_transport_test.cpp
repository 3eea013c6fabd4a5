// The client against the scripted transport: heads and bodies split at
// every byte, a drop at every point, each socket error code and a silent
// peer, with no socket at all. The real-socket tests beside this one stay
// the integration layer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http/http_client.h"
#include "tests/support/cc_text.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/throws_what.h"

namespace {

using testing_support::Read;
using testing_support::ScriptedConnection;
using testing_support::ScriptedTransport;
using testing_support::Str;

constexpr char kURL[] = "http://127.0.0.1/f";
constexpr char kRequest[] = "GET /f HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void Collect(const CCString& text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(Str(text));
}

// Every way of cutting `response` in two steps, and one byte a step.
std::vector<std::vector<Read>> Splits(const std::string& response) {
  std::vector<std::vector<Read>> splits;
  for (size_t at = 1; at < response.size(); ++at) {
    splits.push_back({Read::Data(response.substr(0, at)), Read::Data(response.substr(at))});
  }
  std::vector<Read> bytes;
  for (char c : response) bytes.push_back(Read::Data(std::string(1, c)));
  splits.push_back(bytes);
  return splits;
}

TEST(HttpClientTransportTest, ResponsesSplitAtEveryByte) {
  testing_support::SleepRecorder sleeps;
  struct Case {
    const char* name;
    std::string response;
    const char* body;
  };
  const Case cases[] = {
      {"chunked with extensions, a folded header and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Folded: a\r\n b\r\n\r\n"
       "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: t\r\n\r\n",
       "hello world"},
      {"fixed length after an interim response",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 11\r\nServer: s\r\n\r\nhello world",
       "hello world"},
      {"no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<Read>& reads : Splits(c.response)) {
      ScriptedTransport transport({{reads, kRequest}});
      cc::HTTPClient client;
      client.Request("GET", kURL);
      EXPECT_EQ(Str(client.Body()), c.body);
      EXPECT_EQ(client.GetState(), cc::HTTP::Complete);
      EXPECT_TRUE(transport.AllReadsConsumed());
      EXPECT_EQ(transport.ConnectionsMade(), 1u);
      EXPECT_EQ(transport.WriteMismatches(), "");
      if (HasFailure()) return;  // one broken split says it all
    }
  }
  EXPECT_TRUE(sleeps.waits().empty());
}

TEST(HttpClientTransportTest, ADropAtEachPointOfTheHeadIsRetriedWithTheRequestResent) {
  testing_support::SleepRecorder sleeps;
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const size_t head = response.size() - 5;
  for (size_t at = 0; at < head; ++at) {
    SCOPED_TRACE(at);
    ScriptedTransport transport({
        {{Read::Data(response.substr(0, at)), Read::Error(10054)}, kRequest},
        {{Read::Data(response)}, kRequest},
    });
    cc::HTTPClient client;
    client.Request("GET", kURL);
    EXPECT_EQ(Str(client.Body()), "hello");
    EXPECT_EQ(transport.ConnectionsMade(), 2u);
    EXPECT_EQ(transport.WriteMismatches(), "");
    if (HasFailure()) return;
  }
}

TEST(HttpClientTransportTest, ADropAtEachPointOfTheBodyIsResumedFromThere) {
  testing_support::SleepRecorder sleeps;
  const std::string body = "0123456789";
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  for (const int code : {10054, 10053, 10060}) {
    for (size_t k = 0; k < body.size(); ++k) {
      SCOPED_TRACE(std::to_string(code) + " after " + std::to_string(k));
      const std::string rest = body.substr(k);
      const std::string resumed =
          k == 0 ? head + body
                 : "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(rest.size()) +
                       "\r\n\r\n" + rest;
      const std::string range = k == 0 ? "" : "Range: bytes=" + std::to_string(k) + "-\r\n";
      ScriptedTransport transport({
          {{Read::Data(head + body.substr(0, k)), Read::Error(code)}, kRequest},
          {{Read::Data(resumed)}, "GET /f HTTP/1.1\r\nHost: 127.0.0.1\r\n" + range + "\r\n"},
      });
      cc::HTTPClient client;
      client.Request("GET", kURL);
      EXPECT_EQ(Str(client.Body()), body);
      EXPECT_EQ(transport.ConnectionsMade(), 2u);
      EXPECT_EQ(transport.WriteMismatches(), "");
      if (HasFailure()) return;
    }
  }
}

TEST(HttpClientTransportTest, EachSocketErrorCodeInTheHead) {
  testing_support::SleepRecorder sleeps;
  struct Case {
    int code;
    size_t connections;  // made before the client gave up
    const char* failure;
    bool lost;  // thrown as LostConnection
    int site;   // of the reports
  };
  const Case cases[] = {
      // The connection is gone: three passes, then LostConnection.
      {10054, 3, "SocketError:Reset By Peer (10054 - 127.0.0.1)", true, 12},
      {10053, 3, "SocketError:Connection Aborted (10053 - 127.0.0.1)", true, 12},
      // Other errors: three passes, then a copy of the last one.
      {10060, 3, "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)",
       false, 13},
      {10065, 3, "SocketError:Unreachable - Host not reachable (10065 - 127.0.0.1)", false, 13},
      {10050, 3, "SocketError:Network Down (10050 - 127.0.0.1)", false, 13},
      {10004, 3, "SocketError:Misc Error (10004 - 127.0.0.1)", false, 13},
      // "Retry" errors grant ten passes more, once.
      {10035, 13, "SocketError:Retry - Would block (10035 - 127.0.0.1)", false, 13},
      {11002, 13, "SocketError:Retry - Try again (11002 - 127.0.0.1)", false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<ScriptedConnection> failing(20, ScriptedConnection{{Read::Error(c.code)}, kRequest});
    ScriptedTransport transport(failing);
    std::vector<std::string> reports;
    cc::HTTPClient client;
    client.reportCallback = Collect;
    client.reportUser = &reports;
    client.Request("GET", kURL);
    using Thrown = cc::SocketError::Exception;
    const testing::Matcher<const Thrown&> lost = testing_support::IsA<cc::HTTP::Exception::LostConnection>();
    EXPECT_THAT([&] { client.WaitForHeaders(); },
                testing_support::ThrowsWhat<Thrown>(
                    c.failure, c.lost ? lost : testing::Matcher<const Thrown&>(testing::Not(lost)),
                    testing_support::IsA<cc::HTTP::Exception>()));
    EXPECT_EQ(transport.ConnectionsMade(), c.connections);
    ASSERT_EQ(reports.size(), c.connections);
    EXPECT_EQ(reports.front().rfind("127.0.0.1 - HTTP(" + std::to_string(c.site) + ") - ", 0), 0u)
        << reports.front();
    EXPECT_EQ(transport.WriteMismatches(), "");
  }
  EXPECT_TRUE(sleeps.waits().empty());
}

TEST(HttpClientTransportTest, ASilentPeerTimesOutOnTheRecordedClockAndIsRetried) {
  testing_support::SleepRecorder sleeps;
  ScriptedTransport transport({
      {{Read::Data("HTTP/1.1 200 OK\r\n"), Read::Stall()}, kRequest},
      {{Read::Data("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}, kRequest},
  });
  cc::HTTPClient client;
  client.Request("GET", kURL);
  EXPECT_EQ(Str(client.Body()), "ok");
  EXPECT_EQ(transport.ConnectionsMade(), 2u);
  // The one wait is the receive time-out (less the real milliseconds that
  // passed before it), waited on the recorded clock.
  ASSERT_EQ(sleeps.waits().size(), 1u);
  EXPECT_LE(sleeps.waits()[0], 30000u);
  EXPECT_GE(sleeps.ElapsedMilliseconds(), 30000);
}

TEST(HttpClientTransportTest, AServerErrorWaitsAndReconnects) {
  testing_support::SleepRecorder sleeps;
  const std::string busy = "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n";
  ScriptedTransport transport({
      {{Read::Data(busy)}, kRequest},
      {{Read::Data(busy)}, kRequest},
      {{Read::Data("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}, kRequest},
  });
  std::vector<std::string> reports;
  cc::HTTPClient client;
  client.reportCallback = Collect;
  client.reportUser = &reports;
  client.Request("GET", kURL);
  EXPECT_EQ(Str(client.Body()), "ok");
  EXPECT_EQ(sleeps.waits(), (std::vector<uint32_t>{2000, 4000}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "127.0.0.1 - HTTP(11) - HTTP::Exception::UnhandledResponse: Busy (503 - 127.0.0.1) - "
            "http://127.0.0.1/f");
}

}  // namespace
