// cc::HTTPClient against a real nginx started by the test: fixed-length
// bodies, keep-alive, pipelining, ranges, HEAD, 404, conditional requests,
// chunked bodies and a 200 MB download.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "net/http/http_client.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/server_logs.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/text_count.h"
#include "tests/support/throws_what.h"

namespace {

using http_test::Str;
using testing::Property;
using testing_support::Count;
using testing_support::NginxServer;
using testing_support::ThrowsWhat;
using Unhandled = cc::HTTP::Exception::UnhandledResponse;

// Runs the HTTP client against a live nginx and compares what it returns with the files on disk.
// Before each test the fixture writes a 100000-byte pattern file and a short text file under the
// server's root; some tests add files of their own. A request is only sent by Request: the
// response is taken in by WaitForHeaders, Body, Receive or ContinueReceivingBody, and a failing
// status surfaces there. Several tests then read nginx's access log, which tells how many requests
// really went out and over which connections.
class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CC_START_INTO_OR_SKIP(nginx_, NginxServer);
    // Read back from disk, so the expected text is exactly what nginx serves.
    small_ = testing_support::ReadFile(WritePattern("small.bin", 100000, 7));
    testing_support::WriteFile(nginx_->root() + "/hello.txt", "hello, world\n");
  }

  // Returns the path on disk, for reading the file back; a request uses the same name behind a
  // slash.
  std::string WritePattern(const std::string& name, uint64_t size, uint32_t seed) {
    std::string path = nginx_->root() + "/" + name;
    testing_support::WritePatternFile(path, size, seed);
    return path;
  }

  // Members are destroyed in reverse order, so the server goes before the sleep recorder and the
  // registry.
  http_test::PrivateRegistry registry_;
  testing_support::SleepRecorder sleeps_;
  std::unique_ptr<NginxServer> nginx_;
  std::string small_;
};

TEST_F(NginxTest, FixedLengthBodiesOverOneKeptConnection) {
  cc::HTTPClient client;
  client.userAgent = "Kestrel Player/1.0.3.154";
  for (int i = 0; i < 3; ++i) {
    client.Request("GET", nginx_->url("/small.bin").c_str());
    EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::ReadingBody);
    EXPECT_EQ(client.statusCode, 200);
    EXPECT_STREQ(client.reasonPhrase.GetText(), "OK");
    EXPECT_EQ(client.incoming.contentLength, 100000);
    EXPECT_TRUE(client.server.StartsWith("nginx"));
    // A loose lower bound in Unix seconds: the file was written moments ago, so a date left at
    // zero or misread by decades fails here.
    EXPECT_GT(client.responseInfo.date, 1600000000);
    EXPECT_GT(client.responseInfo.lastModified, 1600000000);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 binary bytes.
    EXPECT_TRUE(Str(client.Body()) == small_);
    EXPECT_EQ(client.GetState(), cc::HTTP::Complete);
    EXPECT_TRUE(client.Body().IsEmpty());  // a second call: nothing more
  }
  std::string log = testing_support::NginxAccessLog(*nginx_, 3);
  EXPECT_EQ(Count(log, "\"GET /small.bin HTTP/1.1\" 200 100000"), 3);
  EXPECT_EQ(Count(log, "Kestrel Player/1.0.3.154"), 3);
  // A pause before a repeated pass would be recorded here, as the 2000 and 4000 after a 503 are in
  // the scripted tests.
  EXPECT_EQ(sleeps_.waits().size(), 0u);
}

TEST_F(NginxTest, KeepAliveUsesOneConnection) {
  // nginx's $connection in the log tells connections apart.
  cc::HTTPClient client;
  for (int i = 0; i < 4; ++i) {
    client.Request("GET", nginx_->url("/hello.txt").c_str());
    EXPECT_EQ(Str(client.Body()), "hello, world\n");
  }
  std::string log = testing_support::NginxAccessLog(*nginx_, 4);
  EXPECT_EQ(Count(log, "GET /hello.txt"), 4);
  std::set<std::string> connections;
  std::istringstream lines(log);
  // The text before the first blank is the connection number. Four lines with the same number
  // leave one entry in the set; a second connection would add another.
  for (std::string line; std::getline(lines, line);) connections.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(connections.size(), 1u) << log;
}

TEST_F(NginxTest, PipelinedRequestsAnswerInOrder) {
  std::string other = testing_support::ReadFile(WritePattern("other.bin", 70001, 9));
  cc::HTTPClient client;
  // All four requests go out before any response is read. GetSentCount then falls as responses are
  // finished: 4, 3 after the first body, 2 after the HEAD, 0 at the end.
  client.Request("GET", nginx_->url("/small.bin").c_str());
  // The HEAD response announces 70001 bytes and carries none. A client that waited for them would
  // swallow the two responses behind it.
  client.Request("HEAD", nginx_->url("/other.bin").c_str());
  client.Request("GET", nginx_->url("/hello.txt").c_str());
  client.Request("GET", nginx_->url("/other.bin").c_str());
  EXPECT_EQ(client.GetSentCount(), 4u);
  EXPECT_TRUE(Str(client.Body()) == small_);
  EXPECT_EQ(client.GetSentCount(), 3u);
  EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::Complete);  // the HEAD
  EXPECT_EQ(client.incoming.contentLength, 70001);
  EXPECT_EQ(client.GetSentCount(), 2u);
  // A complete response with more due: the next reading call moves on.
  CCString hello;
  // Each call appends to the same text, so the loop needs no body of its own.
  while (client.ContinueReceivingBody(hello)) {
  }
  EXPECT_EQ(Str(hello), "hello, world\n");
  EXPECT_TRUE(Str(client.Body()) == other);
  EXPECT_EQ(client.GetSentCount(), 0u);
}

TEST_F(NginxTest, RangesGive206) {
  struct Case {
    int32_t start;
    int32_t length;
    size_t from;
    size_t count;
  };
  // In turn: bytes 10 to 29; from 99990 to the end, which leaves 10; a start of -1 for the last 5
  // bytes, so from 99995; and the very first byte alone.
  const Case cases[] = {{10, 20, 10, 20}, {99990, -1, 99990, 10}, {-1, 5, 99995, 5}, {0, 1, 0, 1}};
  cc::HTTPClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Set before Request, which writes them into the head it sends.
    client.requestOptions.rangeStart = c.start;
    client.requestOptions.rangeLength = c.length;
    client.Request("GET", nginx_->url("/small.bin").c_str());
    EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::ReadingBody);
    EXPECT_EQ(client.statusCode, 206);
    EXPECT_EQ(client.incoming.rangeStart, static_cast<int32_t>(c.from));
    // The end is inclusive: 20 bytes from 10 end at 29, hence the minus one.
    EXPECT_EQ(client.incoming.rangeEnd, static_cast<int32_t>(c.from + c.count - 1));
    EXPECT_EQ(client.incoming.rangeTotal, 100000);
    EXPECT_TRUE(Str(client.Body()) == small_.substr(c.from, c.count));
  }
  // The options apply to one request only.
  client.Request("GET", nginx_->url("/small.bin").c_str());
  EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::ReadingBody);
  EXPECT_EQ(client.statusCode, 200);
  EXPECT_EQ(client.Body().GetLength(), 100000);
}

TEST_F(NginxTest, HeadHasNoBody) {
  cc::HTTPClient client;
  client.Request("HEAD", nginx_->url("/small.bin").c_str());
  // Complete straight after the head, although that head announces 100000 bytes.
  EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::Complete);
  EXPECT_EQ(client.incoming.contentLength, 100000);
  EXPECT_TRUE(client.Body().IsEmpty());
  // The connection is still in step: a GET after it works.
  client.Request("GET", nginx_->url("/hello.txt").c_str());
  EXPECT_EQ(Str(client.Body()), "hello, world\n");
}

TEST_F(NginxTest, NotFoundThrowsClientErrorAtOnce) {
  http_test::Reports reports;
  cc::HTTPClient client;
  client.reportCallback = &http_test::Reports::Callback;
  client.reportUser = &reports;
  std::string url = nginx_->url("/missing.txt");
  client.Request("GET", url.c_str());
  EXPECT_THAT(
      [&] { client.WaitForHeaders(); },
      ThrowsWhat<Unhandled::ClientError>("HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1)",
                                         Property("GetStatusCode", &Unhandled::GetStatusCode, 404)));
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(
      reports.texts[0],
      "127.0.0.1 - HTTP(10) - HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1) - " + url);
  // One line in the log and one report: a 404 is not tried again, unlike a 503.
  EXPECT_EQ(Count(testing_support::NginxAccessLog(*nginx_, 1), "GET /missing.txt"), 1);
}

// The file dates from a day of the month below 10: nginx reads only the
// RFC 1123 form, whose day has two digits, and ignores a condition without.
TEST_F(NginxTest, IfModifiedSince) {
  constexpr int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // Whole seconds, because HTTP dates carry no fractions and the time read back must match
  // exactly.
  std::filesystem::last_write_time(
      nginx_->root() + "/hello.txt",
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kModified}}));
  cc::HTTPClient client;
  client.Request("HEAD", nginx_->url("/hello.txt").c_str());
  client.WaitForHeaders();
  const int64_t modified = client.responseInfo.lastModified;
  ASSERT_EQ(modified, kModified);

  // The condition equals the file's own time, so the file is not newer and nginx answers 304,
  // which the client throws as a Redirection.
  client.requestOptions.ifModifiedSince = modified;
  client.Request("GET", nginx_->url("/hello.txt").c_str());
  EXPECT_THAT(
      [&] { client.WaitForHeaders(); },
      ThrowsWhat<Unhandled::Redirection>("HTTP::Exception::UnhandledResponse: Not Modified (304 - 127.0.0.1)",
                                         Property("GetStatusCode", &Unhandled::GetStatusCode, 304)));

  // An hour before the file's time: the file now counts as modified and comes back whole.
  client.requestOptions.ifModifiedSince = modified - 3600;
  client.Request("GET", nginx_->url("/hello.txt").c_str());
  EXPECT_EQ(Str(client.Body()), "hello, world\n");

  // If-Unmodified-Since in the past: 412, which has no body.
  client.requestOptions.ifUnmodifiedSince = modified - 3600;
  client.Request("GET", nginx_->url("/hello.txt").c_str());
  EXPECT_THAT([&] { client.WaitForHeaders(); },
              ThrowsWhat<Unhandled::ClientError>(testing::_,
                                                 Property("GetStatusCode", &Unhandled::GetStatusCode, 412)));
  // Four requests in all: the HEAD, then the 304, the 200 and the 412.
  std::string log = testing_support::NginxAccessLog(*nginx_, 4);
  EXPECT_EQ(Count(log, "\"GET /hello.txt HTTP/1.1\" 304"), 1);
  EXPECT_EQ(Count(log, "\"GET /hello.txt HTTP/1.1\" 412"), 1);
}

TEST_F(NginxTest, ChunkedBodies) {
  // 3145745 bytes: the odd 17 make the body end off any round block size.
  std::string big = testing_support::ReadFile(WritePattern("chunky.bin", 3 * 1048576 + 17, 11));
  cc::HTTPClient client;
  client.Request("GET", nginx_->url("/chunked/chunky.bin").c_str());
  EXPECT_EQ(client.WaitForHeaders(), cc::HTTP::ReadingBody);
  EXPECT_TRUE(client.incoming.chunked);
  EXPECT_TRUE(Str(client.Body()) == big);
  // The same body piece by piece.
  client.Request("GET", nginx_->url("/chunked/chunky.bin").c_str());
  std::string pieces;
  // The bound turns a client that never reports the end into a failed comparison instead of a
  // hang. 100000 calls suffice if pieces average 32 bytes.
  for (int guard = 0; guard < 100000; ++guard) {
    CCString piece = client.Receive();
    if (piece.IsEmpty()) break;
    pieces += Str(piece);
  }
  EXPECT_TRUE(pieces == big);
  // And into one text in steps.
  client.Request("GET", nginx_->url("/chunked/hello.txt").c_str());
  CCString body;
  while (client.ContinueReceivingBody(body)) {
  }
  EXPECT_EQ(Str(body), "hello, world\n");
}

// The whole file through the client, compared by digest.
TEST_F(NginxTest, Download200MB) {
  // 200000000 bytes stay below 2147483648, the smallest Content-Length the client refuses.
  const uint64_t size = 200ull * 1000 * 1000;
  std::string path = nginx_->root() + "/big.bin";
  // The digest comes from the writing itself, so the test need not hold a second copy of the file
  // in memory.
  uint64_t digest = testing_support::WritePatternFile(path, size, 12345);
  cc::HTTPClient client;
  client.Request("GET", nginx_->url("/big.bin").c_str());
  CCString body = client.Body();
  ASSERT_EQ(static_cast<uint64_t>(body.GetLength()), size);
  EXPECT_EQ(testing_support::Fnv1a64(body.GetText(), static_cast<size_t>(body.GetLength())), digest);
  std::remove(path.c_str());
}

}  // namespace
