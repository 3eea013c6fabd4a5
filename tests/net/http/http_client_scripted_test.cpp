// cc::HTTPClient against the scripted server: what real servers rarely do
// on demand. Every case runs on a real loopback connection.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/http/http_client.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/refusing_port.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/throws_what.h"

namespace {

using http_test::Answer;
using http_test::Bytes;
using http_test::CloseStep;
using http_test::Pattern;
using http_test::Script;
using http_test::Split;
using http_test::Stall;
using http_test::Str;
using http_test::Text;
using http_test::ToCC;
using testing::Property;
using testing_support::ScriptedServer;
using testing_support::ThrowsWhat;
using HTTPException = cc::HTTP::Exception;
using Unhandled = HTTPException::UnhandledResponse;

// Feeds the client responses scripted to the byte, such as odd chunking, broken heads, lost
// connections and silence, and checks how it recovers or fails. A script maps each path to a list
// of answers: repeated requests for a path take them in turn, and the last one serves again once
// the list is used up, which the retry tests rely on. Start must come first, since Url and Get
// need the server. Tests then compare what the client returned or threw with the requests the
// server saw, the failure texts in reports_ and the waits in sleeps_.
class ScriptedTest : public ::testing::Test {
 protected:
  void Start(const std::string& script) {
    CC_START_INTO_OR_SKIP(server_, ScriptedServer, script);
    // A failed pass that is reported adds one text, so the number of texts tells how many passes
    // failed: three for a 503 that never clears.
    client_.reportCallback = &http_test::Reports::Callback;
    client_.reportUser = &reports_;
    client_.userAgent = "Kestrel Player/1.0.3.154";
    // A fault here fails in seconds instead of waiting out 30 s.
    client_.receiveTimeoutMs = 5000;
  }
  std::string Url(const std::string& path) const { return server_->url(path); }
  // For use with nothing outstanding: Body reads the oldest response due, so with requests queued
  // the text would belong to an earlier one. A failure leaves as an exception.
  std::string Get(const std::string& path) {
    client_.Request("GET", Url(path).c_str());
    return Str(client_.Body());
  }
  // The tail that the client puts behind a protocol error's message, with its leading blank.
  std::string Peer() const { return " (127.0.0.1)"; }

  http_test::PrivateRegistry registry_;
  testing_support::SleepRecorder sleeps_;
  http_test::Reports reports_;
  std::unique_ptr<ScriptedServer> server_;
  // Declared last and so destroyed first, while the reports_ it points to still exists.
  cc::HTTPClient client_;
};

// Three chunks of 26, 26 and 5 bytes, 57 in all. The sizes come in upper and lower case hex, with
// a 0x prefix and with extensions, and the coding's name is in capitals, so the client must accept
// each of these forms.
const std::string kChunkedWithTrailer =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n"
    "1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n"
    "1a\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
    "0x5 ; ext\r\nhello\r\n"
    "0\r\nX-Trailer: done\r\n\r\n";
const std::string kChunkedBody = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZhello";
// Its "ok" is only read right if the response before it was consumed to its last byte, trailer and
// final blank line included. Elsewhere it serves as a plain good answer.
const std::string kAfter = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Chunks with extensions and a trailer, delivered whole, one byte at a
// time and at random split points; the next response on the connection is
// still read in step.
TEST_F(ScriptedTest, ChunkedBodyInPieces) {
  const char* modes[] = {"", "byte", "random:1", "random:2", "random:3"};
  std::vector<std::pair<std::string, std::vector<Answer>>> paths;
  for (const char* mode : modes) {
    Answer answer;
    // The empty mode gets no Split step, so the response is delivered whole.
    if (*mode) answer.push_back(Split(mode));
    answer.push_back(Text(kChunkedWithTrailer));
    // The mode is part of the path, as in /chunked/random:1, so each way of splitting has its own
    // entry in the script.
    paths.push_back({std::string("/chunked/") + mode, {answer}});
    Answer after;
    if (*mode) after.push_back(Split(mode));
    after.push_back(Text(kAfter));
    paths.push_back({std::string("/after/") + mode, {after}});
  }
  Start(Script(paths));
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    // The whole body.
    EXPECT_EQ(Get(std::string("/chunked/") + mode), kChunkedBody);
    EXPECT_EQ(Get(std::string("/after/") + mode), "ok");
    // Piece by piece.
    client_.Request("GET", Url(std::string("/chunked/") + mode).c_str());
    std::string pieces;
    // The body has 57 bytes, so 1000 calls are enough even at one byte each. A client that never
    // returned an empty piece would fail the comparison instead of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
      CCString piece = client_.Receive();
      if (piece.IsEmpty()) break;
      pieces += Str(piece);
    }
    EXPECT_EQ(pieces, kChunkedBody);
    // Into a small buffer.
    client_.Request("GET", Url(std::string("/chunked/") + mode).c_str());
    std::string blocks;
    // Smaller than the 26-byte chunks, so a chunk has to be handed out over several calls. A
    // return of 0 means the end of the body.
    char buffer[7];
    for (int guard = 0; guard < 1000; ++guard) {
      int n = client_.Receive(buffer, sizeof(buffer));
      if (n == 0) break;
      blocks.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(blocks, kChunkedBody);
    EXPECT_EQ(Get(std::string("/after/") + mode), "ok");
  }
  // All of it on one connection, no failure on the way.
  for (const auto& request : server_->Requests()) EXPECT_EQ(request.connection, 1);
  EXPECT_TRUE(reports_.texts.empty());
}

TEST_F(ScriptedTest, FixedLengthHeadAndBodyInPieces) {
  // A lower-case name, blanks around the value and a header folded over three lines, once with a
  // blank and once with a tab. The reason phrase is free text and must be kept as sent.
  const std::string head =
      "HTTP/1.1 200 Fine Thanks\r\ncontent-length:   600  \r\nSERVER:  piece\r\n  by piece\r\n\tand "
      "more\r\n\r\n";
  std::vector<std::pair<std::string, std::vector<Answer>>> paths;
  const char* modes[] = {"byte", "random:7", "random:8"};
  for (const char* mode : modes)
    paths.push_back({std::string("/f/") + mode, {{Split(mode), Text(head), Bytes(600, 3)}}});
  Start(Script(paths));
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    client_.Request("GET", Url(std::string("/f/") + mode).c_str());
    EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::ReadingBody);
    EXPECT_STREQ(client_.reasonPhrase.GetText(), "Fine Thanks");
    EXPECT_STREQ(client_.server.GetText(), "piece by piece and more");  // folded lines joined
    EXPECT_EQ(client_.incoming.contentLength, 600);
    // The second argument is the offset into the pattern, so this is the same stretch that
    // Bytes(600, 3) sent.
    EXPECT_TRUE(Str(client_.Body()) == Pattern(600, 3));
  }
}

TEST_F(ScriptedTest, InterimAndBodylessStatuses) {
  // The answers for 204, 304 and 412 announce five bytes that are never sent. A client that waited
  // for them would time out or eat into the next response.
  Start(Script({
      {"/continue",
       {{Text(
           "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")}}},
      {"/204", {{Text("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n")}}},
      {"/304", {{Text("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n")}}},
      {"/412", {{Text("HTTP/1.1 412 Precondition Failed\r\nContent-Length: 5\r\n\r\n")}}},
      {"/empty", {{Text("HTTP/1.1 200 OK\r\n\r\n")}}},
      {"/gzip",
       {{Text("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\nxyz")}}},
      {"/after", {{Text(kAfter)}}},
  }));
  // The 100 and the 200 arrive in one text. The interim head is passed over, and the status the
  // caller sees is the final one.
  EXPECT_EQ(Get("/continue"), "hi");
  EXPECT_EQ(client_.statusCode, 200);

  // 204 has no body whatever its headers say: the next response follows.
  client_.Request("GET", Url("/204").c_str());
  client_.Request("GET", Url("/after").c_str());
  EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::Complete);
  EXPECT_EQ(client_.statusCode, 204);
  // The 204 is complete, so Body moves on to the response behind it. Had the announced length been
  // believed, the first five bytes of that head would be gone.
  EXPECT_EQ(Str(client_.Body()), "ok");

  client_.Request("GET", Url("/304").c_str());
  EXPECT_THROW(client_.WaitForHeaders(), Unhandled::Redirection);
  client_.Request("GET", Url("/412").c_str());
  EXPECT_THAT([&] { client_.WaitForHeaders(); },
              ThrowsWhat<Unhandled::ClientError>(
                  "HTTP::Exception::UnhandledResponse: Precondition Failed (412 - 127.0.0.1)",
                  Property("GetStatusCode", &Unhandled::GetStatusCode, 412)));
  EXPECT_TRUE(reports_.texts.empty());  // 412 and 3xx are not reported

  // With neither a length nor a chunked coding the result is an empty text and not an error.
  EXPECT_EQ(Get("/empty"), "");
  EXPECT_EQ(Get("/gzip"), "xyz");  // not chunked: the length decides
  // The flag is set for the value chunked in any letter case, but not for a list that ends in it.
  // Otherwise "xyz" would be parsed as a chunk size.
  EXPECT_FALSE(client_.incoming.chunked);
}

TEST_F(ScriptedTest, RedirectionIsNotFollowed) {
  Start(Script(
      {{"/moved",
        {{Text(
            "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/x\r\nContent-Length: 0\r\n\r\n")}}}}));
  client_.Request("GET", Url("/moved").c_str());
  EXPECT_THAT(
      [&] { client_.WaitForHeaders(); },
      ThrowsWhat<Unhandled::Redirection>("HTTP::Exception::UnhandledResponse: Found (302 - 127.0.0.1)"));
  // The target stays readable after the exception, so a caller can decide to follow it.
  EXPECT_STREQ(client_.responseInfo.location.GetText(), "http://elsewhere.example/x");
  // One request: the redirection is neither followed nor retried.
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(ScriptedTest, ServerErrorIsRetriedTwice) {
  Start(Script({{"/busy", {{Text("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy")}}}}));
  client_.Request("GET", Url("/busy").c_str());
  EXPECT_THAT([&] { client_.Body(); },
              ThrowsWhat<Unhandled::ServerError>(
                  "HTTP::Exception::UnhandledResponse: Service Unavailable (503 - 127.0.0.1)"));
  // The pause doubles: 2 s before the second pass, 4 s before the third, and none after the last
  // one.
  EXPECT_EQ(sleeps_.waits(), (std::vector<uint32_t>{2000, 4000}));
  EXPECT_EQ(server_->Requests().size(), 3u);
  // Every pass is reported, the last one too, although its failure also reaches the caller.
  ASSERT_EQ(reports_.texts.size(), 3u);
  EXPECT_EQ(
      reports_.texts[0],
      "127.0.0.1 - HTTP(11) - HTTP::Exception::UnhandledResponse: Service Unavailable (503 - 127.0.0.1) - " +
          Url("/busy"));
}

TEST_F(ScriptedTest, OtherInterimStatusIsRetriedThenPassedOn) {
  // Unlike the 100 above, which is skipped on the way to the final head, a 102 makes the pass
  // fail.
  Start(Script({{"/102", {{Text("HTTP/1.1 102 Processing\r\n\r\n")}}}}));
  client_.Request("GET", Url("/102").c_str());
  // The copy is a plain HTTP exception.
  EXPECT_THAT([&] { client_.WaitForHeaders(); },
              ThrowsWhat<HTTPException>("HTTP::Exception::UnhandledResponse: Processing (102 - 127.0.0.1)",
                                        testing::Not(testing_support::IsA<Unhandled>())));
  EXPECT_EQ(server_->Requests().size(), 3u);
  // Three passes as for a 503, but without the pauses.
  EXPECT_TRUE(sleeps_.waits().empty());
}

TEST_F(ScriptedTest, ConnectionClosedInTheHeadIsRetried) {
  // The first answer breaks off inside a header name, the second is whole. Nothing of the body had
  // arrived, so the request can be repeated unchanged.
  Start(Script({{"/flaky",
                 {{Text("HTTP/1.1 200 OK\r\nContent-Le"), CloseStep()},
                  {Text("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfine!")}}}}));
  EXPECT_EQ(Get("/flaky"), "fine!");
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first connection was closed by the peer, so the second pass needs a new one.
  EXPECT_NE(requests[0].connection, requests[1].connection);
  EXPECT_EQ(requests[0].raw, requests[1].raw);  // the same request resent
  ASSERT_EQ(reports_.texts.size(), 1u);
  EXPECT_EQ(reports_.texts[0], "127.0.0.1 - HTTP(12) - SocketError:Peer Is Shutting Down - " + Url("/flaky"));
}

TEST_F(ScriptedTest, ConnectionLostInTheBodyIsResumed) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
  // Both paths lose the connection after 1000 of 5000 bytes. The first then honours the range with
  // a 206, while the second sends the whole entity again with a 200.
  Start(Script({
      {"/resume",
       {{Text(head), Bytes(1000), CloseStep()},
        {Text("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-4999/5000\r\nContent-Length: "
              "4000\r\n\r\n"),
         Bytes(4000, 1000)}}},
      {"/ignores-range", {{Text(head), Bytes(1000), CloseStep()}, {Text(head), Bytes(5000)}}},
  }));
  // The 1000 bytes of the first pass are kept and the 4000 of the second are appended, which gives
  // the unbroken pattern.
  EXPECT_TRUE(Get("/resume") == Pattern(5000));
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), "");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=1000-");
  EXPECT_EQ(client_.incoming.contentLength, 5000);  // counted from the start of the entity

  client_.Request("GET", Url("/ignores-range").c_str());
  // The server never sent a 416; the client raises it itself. Appending the second 200 would
  // repeat the first 1000 bytes, so it refuses to go on.
  EXPECT_THAT([&] { client_.Body(); },
              ThrowsWhat<Unhandled::ClientError>(
                  "HTTP::Exception::UnhandledResponse: Unable to Resume (416 - 127.0.0.1)",
                  Property("GetStatusCode", &Unhandled::GetStatusCode, 416)));
}

TEST_F(ScriptedTest, ResumedRangeRequests) {
  // A request that had a range keeps it, shifted by what arrived.
  const std::string head =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-599/9999\r\nContent-Length: 500\r\n\r\n";
  Start(Script({{"/r",
                 {{Text(head), Bytes(200, 100), CloseStep()},
                  {Text("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                        "300-599/9999\r\nContent-Length: 300\r\n\r\n"),
                   Bytes(300, 300)}}}}));
  // Start 100 and length 500 ask for bytes 100 to 599. After 200 bytes arrived the start moves to
  // 300 while the end stays at 599, which leaves 300 to fetch.
  client_.requestOptions.rangeStart = 100;
  client_.requestOptions.rangeLength = 500;
  EXPECT_TRUE(Get("/r") == Pattern(500, 100));
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=100-599");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=300-599");
}

TEST_F(ScriptedTest, ProtocolErrorsAreRefused) {
  struct Case {
    const char* path;
    std::string response;
    std::string message;  // what() of the UnexpectedResponse, without the peer
  };
  // Lengths and chunk sizes stop at 2147483647. The wrapping rows would look valid if cut to 32
  // bits: 4294967297 becomes 1, and hex 100000005 becomes 5, just the length of "hello". Status
  // codes run from 100 to 599, so 99 and 600 are the nearest refused ones.
  const Case cases[] = {
      {"/negative-length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length is negative"},
      {"/huge-length", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n",
       "Content-Length too large: 2147483648"},
      {"/wrapping-length", "HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\n",
       "Content-Length too large: 4294967297"},
      {"/negative-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
       "Chunk size is negative: -5"},
      {"/huge-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\n",
       "Chunk size too large: 80000000"},
      {"/wrapping-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000005\r\nhello\r\n",
       "Chunk size too large: 100000005"},
      {"/range", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-4/10\r\nContent-Length: 0\r\n\r\n",
       "Range end >= range start"},
      {"/protocol", "FTP/1.0 200 OK\r\n\r\n", "Unknown protocol in response: FTP/1.0"},
      {"/blank", "\r\n\r\n", "Unknown protocol in response: "},
      {"/code", "HTTP/1.1 abc OK\r\n\r\n", "Unknown response code: abc"},
      {"/600", "HTTP/1.1 600 Beyond\r\n\r\n", "Unknown response code: 600"},
      {"/99", "HTTP/1.1 99 Below\r\n\r\n", "Unknown response code: 99"},
      // 2^64 + 200: read into 64 bits it would wrap to 200.
      {"/wrapping-code", "HTTP/1.1 18446744073709551816 OK\r\n\r\n",
       "Unknown response code: 18446744073709551816"},
  };
  std::vector<std::pair<std::string, std::vector<Answer>>> paths;
  for (const Case& c : cases) paths.push_back({c.path, {{Text(c.response)}}});
  Start(Script(paths));
  // The server's list of requests grows over all cases, so each case counts only what was added
  // since the last.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Emptied for each case, so that the three texts expected below are this case's own.
    reports_.texts.clear();
    client_.Request("GET", Url(c.path).c_str());
    std::string expected = "HTTP::Exception: " + c.message + Peer();
    // After the client's passes a copy reaches the caller, text intact.
    EXPECT_THAT([&] { client_.Body(); }, ThrowsWhat<HTTPException>(expected));
    // A failed request stays queued for the passes; a caller closes before
    // it goes on (as cc::HTTPGetString does).
    client_.Close();
    ASSERT_EQ(reports_.texts.size(), 3u);
    EXPECT_EQ(reports_.texts[0], "127.0.0.1 - HTTP(13) - " + expected + " - " + Url(c.path));
    size_t now = server_->Requests().size();
    EXPECT_EQ(now - seen, 3u);
    seen = now;
  }
}

TEST_F(ScriptedTest, ChunkLongerThanAnnounced) {
  // Five bytes are announced, but EXTRA stands where the line end after the chunk is due.
  Start(Script(
      {{"/long",
        {{Text("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloEXTRA\r\n0\r\n\r\n")}}}}));
  client_.Request("GET", Url("/long").c_str());
  EXPECT_THAT([&] { client_.Body(); },
              ThrowsWhat<HTTPException>("HTTP::Exception: Received too many bytes for chunk (127.0.0.1)"));
  // The single answer is served on each pass, so all three fail the same way.
  EXPECT_EQ(server_->Requests().size(), 3u);
}

// The refused chunk was never handed out: the retry asks for the body from
// where the bytes handed out end ("ab:"), so none go missing.
TEST_F(ScriptedTest, ARetryAfterAChunkLongerThanAnnouncedLosesNoBytes) {
  const std::string ok = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The first answer delivers "ab:" and then a bad chunk. The second continues at byte 3: 3 to 13
  // are 11 bytes, hex b, the length of "hello world", and 14 is the total.
  Start(Script({{"/long-once",
                 {{Text(ok + "3\r\nab:\r\n5\r\nhelloEXTRA\r\n0\r\n\r\n")},
                  {Text("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-13/14\r\n"
                        "Transfer-Encoding: chunked\r\n\r\nb\r\nhello world\r\n0\r\n\r\n")}}}}));
  EXPECT_EQ(Get("/long-once"), "ab:hello world");
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Not "bytes=8-": the five bytes of the refused chunk had arrived, but they do not count.
  EXPECT_EQ(requests[1].Header("Range"), "bytes=3-");
}

TEST_F(ScriptedTest, StalledPeerTimesOut) {
  Start(Script({{"/stall", {{Stall(20)}}}}));
  // Must follow Start, which sets 5000.
  client_.receiveTimeoutMs = 300;
  client_.Request("GET", Url("/stall").c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { client_.WaitForHeaders(); },
              ThrowsWhat<HTTPException>(
                  "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)",
                  Property("GetError", &HTTPException::GetError,
                           Property("GetCode", &cc::SocketError::GetCode, 10060))));
  // Three passes of 300 ms take about a second. With the 5000 ms from Start they would take 15 s,
  // so the bound also shows that the shorter limit was in force.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(server_->Requests().size(), 3u);  // every pass timed out
}

TEST_F(ScriptedTest, KillFromAnotherThread) {
  Start(Script({{"/stall", {{Stall(20)}}}}));
  client_.Request("GET", Url("/stall").c_str());
  // The delay lets the main thread get into its wait in Body, so that Kill has to break a receive
  // that is under way.
  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client_.Kill();
  });
  auto start = std::chrono::steady_clock::now();
  // A kill ends the call at once with its own exception type.
  EXPECT_THROW(client_.Body(), HTTPException::ConnectionKilled);
  // EXPECT_THROW lets the test go on after a mismatch, so the join is reached either way.
  // Destroying a thread that is still joinable would end the whole program.
  killer.join();
  // Less than the 15 s that three receive time-outs would take, so it was the kill that ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Close clears the flag: the client can be used again.
  client_.Close();
  // The path is not in the script and gets a 404. Reaching that answer takes a new connection and
  // a full exchange.
  EXPECT_THROW(client_.Request("GET", Url("/nothing").c_str());
               client_.WaitForHeaders(), Unhandled::ClientError);
}

TEST_F(ScriptedTest, BadURLsSendNothing) {
  Start(Script({}));
  std::string base = Url("/a");
  // A line break in the path or the host would end the request line early and let the rest pass
  // for headers. The NUL row needs the explicit length of 2, since a plain literal would stop at
  // the NUL and leave an ordinary URL.
  const CCString urls[] = {
      ToCC(base + "\r\nX-Injected: 1"),
      ToCC(base + "\nGET /b"),
      ToCC("http://127.0.0.1\r:" + std::to_string(server_->port()) + "/"),
      ToCC(base + "\r"),
      ToCC(base + std::string("\0b", 2)),
      "ftp://127.0.0.1/x",
      "http:///x",
  };
  for (const CCString& url : urls) {
    SCOPED_TRACE(url.GetText());
    // Request itself throws, so there is no need to wait for a response.
    EXPECT_THAT([&] { client_.Request("GET", url); },
                ThrowsWhat<HTTPException::BadURL>("HTTP::Exception: Bad URL"));
  }
  // A well-formed URL with a scheme the client does not speak gets its own exception type, apart
  // from the bad URLs.
  EXPECT_THAT(
      [&] { client_.Request("GET", ("https://127.0.0.1:" + std::to_string(server_->port()) + "/").c_str()); },
      ThrowsWhat<HTTPException::UnsupportedProtocol>("HTTP::Exception: Unsupported protocol"));
  // Nothing reached the server, not even a connection.
  client_.Request("GET", base.c_str());
  EXPECT_THROW(client_.WaitForHeaders(), Unhandled::ClientError);  // the scripted 404
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Connections count from 1, so none was opened for the refused URLs.
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[0].requestLine, "GET /a HTTP/1.1");
}

TEST_F(ScriptedTest, RequestHeadToTheByte) {
  Start(Script({{"/a", {{Text(kAfter)}}}}));
  client_.from = "tester@example.com";
  // The two times differ by one second, :37 and :38, so headers with swapped values would show.
  client_.requestOptions.ifModifiedSince = 784111777;
  client_.requestOptions.ifUnmodifiedSince = 784111778;
  EXPECT_EQ(Get("/a"), "ok");
  EXPECT_EQ(Get("/a"), "ok");  // the options were for one request only
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // The order of the headers is part of the check. The raw text ends without the blank line that
  // closes the head, and Host carries the port.
  EXPECT_EQ(requests[0].raw, "GET /a HTTP/1.1\r\nHost: " + host +
                                 "\r\nFrom: tester@example.com\r\nUser-Agent: Kestrel Player/1.0.3.154\r\n"
                                 "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                 "If-Unmodified-Since: Sun, 06 Nov 1994 08:49:38 GMT");
  // From and User-Agent belong to the client and are sent again, while both conditions are gone.
  EXPECT_EQ(requests[1].raw, "GET /a HTTP/1.1\r\nHost: " + host +
                                 "\r\nFrom: tester@example.com\r\nUser-Agent: Kestrel Player/1.0.3.154");
}

// The request-body side, although this system sends no bodies itself.
TEST_F(ScriptedTest, ChunkedRequestBodies) {
  Start(Script({{"/upload", {{Text(kAfter)}}}}));
  // The description of the body has to be complete before Request, which sends the head.
  client_.outgoing.chunked = true;
  client_.outgoing.contentEncoding = "identity";
  // Set in the order B, A but sent as A, B: the extra headers go out sorted by name.
  client_.outgoing.extraHeaders["X-B"] = "2";
  client_.outgoing.extraHeaders["X-A"] = "1";
  client_.Request("GET", Url("/upload").c_str());
  client_.SendChunk(11, "hello world");
  // Reading the response first ends the chunked request body, without which the server could not
  // tell that the request is complete.
  EXPECT_EQ(Str(client_.Body()), "ok");
  EXPECT_THROW(client_.SendChunk(1, "x"), HTTPException);  // the body is closed

  // A chunked body still open when the next request goes out is ended first.
  client_.outgoing.chunked = true;
  client_.Request("GET", Url("/upload").c_str());
  // The flag is used up by the request before, so this one goes out without a body.
  client_.Request("GET", Url("/upload").c_str());
  EXPECT_EQ(Str(client_.Body()), "ok");
  EXPECT_EQ(Str(client_.Body()), "ok");

  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // No content type was set: text/plain is what the client fills in for a body.
  EXPECT_EQ(requests[0].raw,
            "GET /upload HTTP/1.1\r\nHost: " + host +
                "\r\nUser-Agent: Kestrel Player/1.0.3.154\r\nX-A: 1\r\nX-B: 2\r\n"
                "Content-Encoding: identity\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked");
  EXPECT_EQ(requests[0].body, "hello world");
  EXPECT_EQ(requests[1].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].Header("Transfer-Encoding"), "");

  // The last request was not chunked, so there is no body that a chunk could belong to.
  EXPECT_THAT([&] { client_.SendChunk(1, "x"); },
              ThrowsWhat<HTTPException>("HTTP::Exception: SendChunk() is only legal for chunked"));
  client_.outgoing.chunked = true;
  client_.outgoing.contentLength = 5;
  // The two ways to mark the end of a body exclude each other, and Request refuses the pair.
  EXPECT_THAT([&] { client_.Request("GET", Url("/upload").c_str()); },
              ThrowsWhat<HTTPException>("HTTP::Exception: Cannot have a Content-Length with Chunked"));
}

TEST_F(ScriptedTest, HeaderBlockForAFixedLengthBody) {
  Start(Script({{"/a", {{Text(kAfter)}}}}));
  // Gives the client a server first, because the block starts with the Host line.
  EXPECT_EQ(Get("/a"), "ok");
  client_.outgoing.contentLength = 5;
  client_.outgoing.contentType = "application/x-test";
  client_.outgoing.rangeStart = 10;
  // The end is inclusive: 10 to 14 are five bytes, in keeping with the length set above.
  client_.outgoing.rangeEnd = 14;
  client_.outgoing.rangeTotal = 100;
  std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // Every line ends in CRLF, but the blank line that closes a head is not part of the block.
  EXPECT_EQ(Str(client_.BuildHeaderBlock()), "Host: " + host +
                                                 "\r\nUser-Agent: Kestrel Player/1.0.3.154\r\n"
                                                 "Content-Type: application/x-test\r\nContent-Length: 5\r\n"
                                                 "Content-Range: bytes 10-14/100\r\n");
  // The description applies once.
  EXPECT_EQ(Str(client_.BuildHeaderBlock()),
            "Host: " + host + "\r\nUser-Agent: Kestrel Player/1.0.3.154\r\n");
}

TEST_F(ScriptedTest, StackedRequestsStayOnOneServer) {
  Start(Script({{"/a", {{Text(kAfter)}}}}));
  client_.Request("GET", Url("/a").c_str());
  client_.Request("GET", Url("/a").c_str());
  // Two responses are still due on this connection, so the client cannot leave it and refuses the
  // other host. The refusal must not disturb the queue.
  EXPECT_THAT(
      [&] { client_.Request("GET", "http://127.0.0.2:1/x"); },
      ThrowsWhat<HTTPException>("HTTP::Exception: Stacked requests can only be made to the same server"));
  // The two outstanding ones are still answered.
  EXPECT_EQ(Str(client_.Body()), "ok");
  EXPECT_EQ(Str(client_.Body()), "ok");
}

TEST_F(ScriptedTest, NoRequestSent) {
  Start(Script({{"/a", {{Text(kAfter)}}}}));
  EXPECT_EQ(Get("/a"), "ok");
  // Nothing is waiting for a response.
  EXPECT_THAT([&] { client_.ReadResponse(); }, ThrowsWhat<HTTPException>("HTTP::Exception: No request sent"));
  // Even this misuse by the caller goes through the three passes and is reported on each.
  EXPECT_EQ(reports_.texts.size(), 3u);
}

TEST_F(ScriptedTest, BodyAfterPartialReceive) {
  Start(Script({{"/a", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"), Bytes(10)}}}}));
  client_.Request("GET", Url("/a").c_str());
  char buffer[4];
  // Takes 4 of the 10 bytes. Body promises the whole text and could now only deliver the last 6,
  // so it refuses.
  EXPECT_EQ(client_.Receive(buffer, 4), 4);
  EXPECT_THAT([&] { client_.Body(); },
              ThrowsWhat<HTTPException>("HTTP::Exception: Already read 4 bytes of the body"));
  // One byte long, while four were handed out. The client compares the two and so notices a text
  // that did not collect the body from its start.
  CCString other("x");
  EXPECT_THAT([&] { client_.ContinueReceivingBody(other); },
              ThrowsWhat<HTTPException>("HTTP::Exception: Body size seems to be off. You must use the same "
                                        "string to retrieve the entire body "
                                        "when using ContinueReceivingBody()."));
}

TEST_F(ScriptedTest, ConnectionRefused) {
  testing_support::RefusingPort refusing;
  Start(Script({}));
  using Refused = cc::SocketError::Exception::ConnectionRefused;
  // Request makes the connection, so the failure surfaces there and not in a later wait. 10061 is
  // the Winsock number for a refused connection.
  EXPECT_THAT(
      [&] { client_.Request("GET", ("http://127.0.0.1:" + std::to_string(refusing.port()) + "/").c_str()); },
      ThrowsWhat<Refused>(testing::_, Property("GetError", &Refused::GetError,
                                               Property("GetCode", &cc::SocketError::GetCode, 10061))));
}

}  // namespace

namespace {

// Bytes behind a fixed-length body in the same packet (the head of a
// pipelined response) are never taken as body, piece by piece either.
TEST_F(ScriptedTest, ReceivingTextStopsAtTheEndOfTheBody) {
  // Both responses leave the server in one text, so the second head is likely to sit in the
  // client's buffer when the five bytes are used up.
  Start(Script({{"/five",
                 {{Text("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
                        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB")}}}}));
  client_.Request("GET", Url("/five").c_str());
  std::string pieces;
  for (int guard = 0; guard < 100; ++guard) {
    CCString piece = client_.Receive();
    if (piece.IsEmpty()) break;
    pieces += Str(piece);
  }
  EXPECT_EQ(pieces, "hello");
  // Only one request was sent, so the response stays complete and the bytes behind it are not read
  // as another one.
  EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::Complete);
}

// An unread body is disposed of before the next response is read: a small
// one is read and dropped on the connection, a large one abandons it and
// the queue is resent on a new one. Only that body: the response behind it
// is still there for the caller.
TEST_F(ScriptedTest, SkipBodyBeforeTheNextResponse) {
  Start(Script({
      {"/small", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"), Bytes(100)}}},
      {"/large", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), Bytes(100000)}}},
      {"/b", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB")}}},
  }));
  client_.Request("GET", Url("/small").c_str());
  client_.Request("GET", Url("/b").c_str());
  EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::ReadingBody);
  // Makes sure that bytes of the body have arrived before the skip is tried.
  EXPECT_TRUE(client_.DataAvailable(5000));
  client_.ReadResponse();  // skips the 100 bytes, reads the head of /b
  EXPECT_EQ(Str(client_.Body()), "B");

  client_.Request("GET", Url("/large").c_str());
  client_.Request("GET", Url("/b").c_str());
  EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::ReadingBody);
  client_.ReadResponse();  // too much to read: a new connection for /b
  EXPECT_EQ(Str(client_.Body()), "B");

  // /b behind /small and behind /large on the first connection, and resent
  // on the second. The server may not get to log the second /b of the
  // first connection before the client abandons it, and the log order
  // between two connections is not fixed.
  auto requests = server_->Requests();
  // The four that are certain are /small, /b, /large and the /b resent. The /b behind /large makes
  // a fifth if the server logged it in time.
  ASSERT_GE(requests.size(), 4u);
  int b_first = 0, b_second = 0;
  for (const auto& request : requests) {
    // Only /b is counted, by whether it came on the first connection or on a later one.
    if (request.requestLine != "GET /b HTTP/1.1") continue;
    (request.connection == 1 ? b_first : b_second) += 1;
  }
  EXPECT_GE(b_first, 1);
  EXPECT_LE(b_first, 2);
  // Exactly one: the queue is resent once.
  EXPECT_EQ(b_second, 1);
  // Giving up a connection on purpose is not a failure and leaves no report.
  EXPECT_TRUE(reports_.texts.empty());
}

// A request to another server while one response's body is unread
// abandons that body.
TEST_F(ScriptedTest, NewServerAbandonsAnUnreadBody) {
  Start(Script({{"/large", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), Bytes(100000)}}}}));
  CC_START_OR_SKIP(other, ScriptedServer,
                   Script({{"/x", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother")}}}}));
  client_.Request("GET", Url("/large").c_str());
  EXPECT_EQ(client_.WaitForHeaders(), cc::HTTP::ReadingBody);
  client_.Request("GET", other->url("/x").c_str());
  // The abandoned response no longer counts: only /x is outstanding.
  EXPECT_EQ(client_.GetSentCount(), 1u);
  EXPECT_EQ(Str(client_.Body()), "other");
  EXPECT_EQ(other->Requests().size(), 1u);
}

}  // namespace
