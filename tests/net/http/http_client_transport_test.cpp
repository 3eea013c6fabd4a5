// The client against the scripted transport: heads and bodies split at
// every byte, a drop at every point, each socket error code and a silent
// peer, with no socket at all. The real-socket tests beside this one stay
// the integration layer.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/http/http_client.h"
#include "net/socket/buffered_tcp_socket.h"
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

namespace {

// A chunked response of `sizes` chunks of pattern bytes; `body` gets the
// payload.
std::string ChunkedResponse(const std::vector<size_t>& sizes, std::string& body) {
  std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  body.clear();
  for (size_t size : sizes) {
    std::string chunk(size, '\0');
    for (size_t i = 0; i < size; ++i) chunk[i] = static_cast<char>((body.size() + i) % 251);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    response += line + chunk + "\r\n";
    body += chunk;
  }
  return response + "0\r\n\r\n";
}

std::vector<Read> InSteps(const std::string& bytes, size_t step) {
  std::vector<Read> reads;
  for (size_t at = 0; at < bytes.size(); at += step) reads.push_back(Read::Data(bytes.substr(at, step)));
  return reads;
}

}  // namespace

// Chunked bodies whatever their chunks: tiny ones, ones that straddle the
// socket's 1 MiB buffer, one larger than the buffer, arriving all at once
// or in uneven pieces. The bytes of large chunks go straight into the body:
// what passes through the socket's buffer (the memory the head was read
// into) is the head, the framing lines, the small chunks and little of
// each large chunk: what one buffer fill may take (128 KiB, the size worth
// a receive of its own), a line's receive and what follows a direct read
// (1 KiB each), and, arriving in pieces, one piece more.
TEST(HttpClientTransportTest, ChunkedBodiesOfEverySizeAreReadMostlyStraightIntoTheBody) {
  testing_support::SleepRecorder sleeps;
  constexpr size_t kMiB = 1048576;
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
  };
  std::vector<size_t> tiny(3000);
  for (size_t i = 0; i < tiny.size(); ++i) tiny[i] = 1 + i % 7;
  std::vector<size_t> mixed = tiny;
  mixed.push_back(2 * kMiB + 5);
  mixed.insert(mixed.end(), tiny.begin(), tiny.begin() + 100);
  constexpr size_t kLarge = 262144;
  const std::vector<Case> cases = {
      {"tiny chunks", tiny},
      {"chunks straddling the buffer", {700000, 700000, 700000, 65536, kMiB - 3, kMiB + 3}},
      {"one chunk larger than the buffer", {3 * kMiB + 17}},
      {"tiny chunks around a large one", mixed},
      {"64 KiB chunks", std::vector<size_t>(48, 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    const std::string response = ChunkedResponse(c.sizes, body);
    for (size_t step : {response.size(), size_t{100003}, size_t{4099}}) {
      SCOPED_TRACE(step);
      const size_t per_large_chunk = 131072 + 2048 + (step == response.size() ? 0 : step);
      size_t buffered_at_most = response.size();
      for (size_t size : c.sizes)
        if (size >= kLarge) buffered_at_most -= size - per_large_chunk;
      ScriptedTransport transport({{InSteps(response, step), kRequest}});
      cc::HTTPClient client;
      client.Request("GET", kURL);
      CCString got = client.Body();
      EXPECT_TRUE(Str(got) == body) << got.GetLength() << " bytes of " << body.size();
      EXPECT_EQ(client.GetState(), cc::HTTP::Complete);
      ASSERT_FALSE(transport.Deliveries().empty());
      // The head is read into the socket's buffer: its first delivery.
      const char* buffer = static_cast<const char*>(transport.Deliveries().front().at);
      size_t buffered = 0;
      for (const auto& delivery : transport.Deliveries()) {
        const char* at = static_cast<const char*>(delivery.at);
        if (at >= buffer && at < buffer + cc::BufferedTCPSocket::kBufferSize) buffered += delivery.bytes;
      }
      EXPECT_LE(buffered, buffered_at_most);
    }
  }
  EXPECT_TRUE(sleeps.waits().empty());
}
