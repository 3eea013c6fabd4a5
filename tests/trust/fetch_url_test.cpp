// FetchURL against real peers on 127.0.0.1: nginx for files signed with the
// real publisher, the scripted server for statuses, stalls and a dropped
// connection. Waits go to the sleep recorder; the stall runs with a short
// client time-out.

#include "trust/fetch_url.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/cc_text.h"
#include "tests/support/download_timeout.h"
#include "tests/support/private_registry.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"
#include "tests/support/temp_dir.h"
#include "trust/signing_keys.h"

namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using testing_support::NginxServer;
using testing_support::ScopedDownloadTimeout;
using testing_support::ScriptedServer;
using testing_support::Str;

class FetchURLTest : public ::testing::Test {
 protected:
  FetchURLTest() {
    // Bytes of every value, so that nothing in the path treats them as text.
    for (int i = 0; i < 3000; ++i) payload_ += static_cast<char>((i * 7 + i / 251) & 0xFF);
    testing_support::WriteFile(dir_.Join("payload.bin"), payload_);
  }

  // Publishes the payload signed with `key` at `name` under nginx's root.
  void Publish(const NginxServer& nginx, const std::string& name, const std::string& key = "") {
    make_.Sign(dir_.Join("payload.bin"), nginx.root() + "/" + name, key);
  }

  CCString Fetch(const std::string& url, CCString* error, int retries = 5, int64_t* last_modified = nullptr) {
    return FetchURL(CCString(url.c_str()), error, &PackageSigningKey, retries, nullptr, nullptr,
                    last_modified);
  }

  testing_support::TempDir dir_;
  testing_support::PrivateRegistry registry_;  // straight to the test servers
  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  std::string payload_;
};

// Every client of the trusted downloads waits 30 s to connect, send and
// receive, unless a test shortens it.
TEST(DownloadClientTest, ThirtySecondTimeOutsAndThePlayersUserAgent) {
  ASSERT_EQ(GetDownloadTimeoutMs(), 30000);
  for (int32_t timeout : {30000, 250}) {
    ScopedDownloadTimeout set(timeout);
    cc::HTTPClient client;
    PrepareDownloadClient(client);
    EXPECT_EQ(client.connectTimeoutMs, timeout);
    EXPECT_EQ(client.sendTimeoutMs, timeout);
    EXPECT_EQ(client.receiveTimeoutMs, timeout);
    EXPECT_EQ(Str(client.userAgent), "Kestrel Player/1.0.3.154");
  }
  EXPECT_EQ(GetDownloadTimeoutMs(), 30000);
}

TEST_F(FetchURLTest, ABodyThatVerifiesIsReturnedWithoutItsSignatureBlock) {
  CC_START_OR_SKIP(nginx, NginxServer);
  Publish(*nginx, "p.sig");
  testing_support::SleepRecorder sleeps;
  CCString error("an earlier failure");
  CCString payload = Fetch(nginx->url("/p.sig"), &error);
  EXPECT_TRUE(testing_support::SameBytes(Str(payload), payload_));
  EXPECT_TRUE(error.IsEmpty());
  auto log = testing_support::NginxLog(*nginx, 1);
  ASSERT_THAT(log, SizeIs(1));
  EXPECT_EQ(log[0].request, "GET /p.sig");
  EXPECT_EQ(log[0].user_agent, "Kestrel Player/1.0.3.154");
  EXPECT_TRUE(sleeps.waits().empty());

  // Without a key the whole body comes back, signature block included.
  CCString raw =
      FetchURL(CCString(nginx->url("/p.sig").c_str()), nullptr, nullptr, 5, nullptr, nullptr, nullptr);
  EXPECT_EQ(Str(raw), testing_support::ReadFile(nginx->root() + "/p.sig"));
  EXPECT_EQ(raw.GetLength(), static_cast<int>(payload_.size()) + 128);
}

// Six GETs without waits; from the second on the URL carries "?cb=" (or
// "&cb=" after a query) and one more letter from "A" to "P" each time.
TEST_F(FetchURLTest, ABodyThatNeverVerifiesIsFetchedSixTimesWithAGrowingCacheBuster) {
  CC_START_OR_SKIP(nginx, NginxServer);
  Publish(*nginx, "forged.sig", make_.CertKey());  // the other key
  struct Row {
    std::string target;
    std::string separator;
  } rows[] = {{"/forged.sig", "?"}, {"/forged.sig?lang=en", "&"}};
  size_t seen = 0;
  for (const Row& row : rows) {
    testing_support::SleepRecorder sleeps;
    CCString error;
    CCString payload = Fetch(nginx->url(row.target), &error);
    EXPECT_TRUE(payload.IsEmpty());
    EXPECT_EQ(Str(error), "Signature check failed");
    EXPECT_TRUE(sleeps.waits().empty());
    auto requests = testing_support::NginxRequests(*nginx, seen + 6);
    ASSERT_EQ(requests.size(), seen + 6) << row.target;
    EXPECT_EQ(requests[seen], "GET " + row.target);
    std::string prefix = "GET " + row.target + row.separator + "cb=";
    for (size_t i = 1; i < 6; ++i) {
      const std::string& request = requests[seen + i];
      ASSERT_EQ(request.size(), prefix.size() + i) << request;
      EXPECT_EQ(request.substr(0, request.size() - 1), i == 1 ? prefix : requests[seen + i - 1]);
      char letter = request.back();
      EXPECT_TRUE(letter >= 'A' && letter <= 'P') << request;
    }
    seen += 6;
  }
}

// 3xx and 4xx end the fetch after one request; the error text names the
// exception and the URL.
TEST_F(FetchURLTest, ARedirectionOrClientErrorEndsAfterOneRequest) {
  std::string script = R"({
    "/moved": [[{"text": "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n"}]],
    "/gone": [[{"text": "HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n"}]]
  })";
  CC_START_OR_SKIP(peer, ScriptedServer, script);
  struct Row {
    std::string target;
    std::string what;
  } rows[] = {
      {"/moved", "HTTP::Exception::UnhandledResponse: Found (302 - 127.0.0.1)"},
      {"/gone", "HTTP::Exception::UnhandledResponse: Gone (410 - 127.0.0.1)"},
      {"/missing%20file", "HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1)"},
  };
  size_t seen = 0;
  for (const Row& row : rows) {
    testing_support::SleepRecorder sleeps;
    CCString error;
    std::string url = peer->url(row.target == "/missing%20file" ? "/missing file" : row.target);
    EXPECT_TRUE(Fetch(url, &error).IsEmpty());
    EXPECT_EQ(Str(error), row.what + " - " + peer->url(row.target));
    auto requests = testing_support::ScriptedTargets(*peer);
    EXPECT_EQ(requests.size(), seen + 1) << row.target;
    EXPECT_EQ(requests.back(), "GET " + row.target);
    EXPECT_TRUE(sleeps.waits().empty());
    seen = requests.size();
  }
}

// Six attempts, each with the client's own two retries (2 s and 4 s),
// and FetchURL's waits of 0 to 5 s after them; recorded, not waited.
TEST_F(FetchURLTest, AServerErrorOnEveryAttemptWaitsZeroToFiveSeconds) {
  CC_START_OR_SKIP(
      peer, ScriptedServer,
      R"({"/busy": [[{"text": "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}]]})");
  testing_support::SleepRecorder sleeps;
  CCString error;
  EXPECT_TRUE(Fetch(peer->url("/busy"), &error).IsEmpty());
  EXPECT_EQ(Str(error), "HTTP::Exception::UnhandledResponse: Service Unavailable (503 - 127.0.0.1) - " +
                            peer->url("/busy"));
  std::vector<uint32_t> expected;
  for (uint32_t attempt = 0; attempt < 6; ++attempt) {
    expected.insert(expected.end(), {2000, 4000, attempt * 1000});
  }
  EXPECT_EQ(sleeps.waits(), expected);
  auto requests = testing_support::ScriptedTargets(*peer);
  EXPECT_EQ(requests, std::vector<std::string>(18, "GET /busy"));
}

// Every failure a client handles goes to the report callback with its
// context: here one attempt, its three passes each answered 503.
TEST_F(FetchURLTest, TheClientsReportsReachTheCallback) {
  CC_START_OR_SKIP(
      peer, ScriptedServer,
      R"({"/busy": [[{"text": "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}]]})");
  testing_support::SleepRecorder sleeps;
  std::vector<std::string> reports;
  auto collect = [](const CCString& text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(Str(text));
  };
  CCString error;
  EXPECT_TRUE(FetchURL(CCString(peer->url("/busy").c_str()), &error, &PackageSigningKey, 0, collect, &reports,
                       nullptr)
                  .IsEmpty());
  const std::string report =
      "127.0.0.1 - HTTP(11) - HTTP::Exception::UnhandledResponse: Service Unavailable "
      "(503 - 127.0.0.1) - " +
      peer->url("/busy");
  EXPECT_EQ(reports, std::vector<std::string>(3, report));
  EXPECT_EQ(sleeps.waits(), (std::vector<uint32_t>{2000, 4000, 0}));
}

// A 1xx status other than 100 leaves the client as a plain HTTP exception
// after its own passes: retried at once, with the same URL.
TEST_F(FetchURLTest, AnInformationalStatusIsRetriedWithTheSameURL) {
  CC_START_OR_SKIP(peer, ScriptedServer, R"({"/early": [[{"text": "HTTP/1.1 102 Processing\r\n\r\n"}]]})");
  testing_support::SleepRecorder sleeps;
  CCString error;
  EXPECT_TRUE(Fetch(peer->url("/early"), &error).IsEmpty());
  // The copy keeps the text of the exception it was made from.
  EXPECT_EQ(Str(error),
            "HTTP::Exception::UnhandledResponse: Processing (102 - 127.0.0.1) - " + peer->url("/early"));
  EXPECT_TRUE(sleeps.waits().empty());
  EXPECT_EQ(testing_support::ScriptedTargets(*peer), std::vector<std::string>(18, "GET /early"));
}

TEST_F(FetchURLTest, RetriesOfMinusOneMakeNoRequest) {
  CC_START_OR_SKIP(peer, ScriptedServer, "{}");
  CCString error("left alone");
  EXPECT_TRUE(Fetch(peer->url("/x"), &error, -1).IsEmpty());
  EXPECT_EQ(Str(error), "left alone");
  EXPECT_TRUE(peer->Requests().empty());
}

TEST_F(FetchURLTest, ARememberedLastModifiedTimeAsksWithHeadOnly) {
  CC_START_OR_SKIP(nginx, NginxServer);
  Publish(*nginx, "p.sig");
  struct stat info {};
  ASSERT_EQ(stat((nginx->root() + "/p.sig").c_str(), &info), 0);
  const int64_t mtime = info.st_mtime;

  // The server's time equals the remembered one: nothing is downloaded.
  CCString error("left alone");
  int64_t known = mtime;
  EXPECT_TRUE(Fetch(nginx->url("/p.sig"), &error, 5, &known).IsEmpty());
  EXPECT_EQ(known, mtime);
  EXPECT_EQ(Str(error), "left alone");
  EXPECT_THAT(testing_support::NginxRequests(*nginx, 1), ElementsAre("HEAD /p.sig"));

  // An older copy: HEAD, then the GET, and the server's time is stored.
  known = mtime - 100;
  EXPECT_TRUE(testing_support::SameBytes(Str(Fetch(nginx->url("/p.sig"), &error, 5, &known)), payload_));
  EXPECT_EQ(known, mtime);
  EXPECT_THAT(testing_support::NginxRequests(*nginx, 3),
              ElementsAre("HEAD /p.sig", "HEAD /p.sig", "GET /p.sig"));

  // None remembered (0): no HEAD, and the time is stored.
  known = 0;
  EXPECT_TRUE(testing_support::SameBytes(Str(Fetch(nginx->url("/p.sig"), &error, 5, &known)), payload_));
  EXPECT_EQ(known, mtime);
  EXPECT_EQ(testing_support::NginxRequests(*nginx, 4).back(), "GET /p.sig");
}

TEST_F(FetchURLTest, SpacesAndHashesInTheURLAreEscaped) {
  CC_START_OR_SKIP(nginx, NginxServer);
  Publish(*nginx, "a b#c.sig");
  CCString error;
  EXPECT_TRUE(testing_support::SameBytes(Str(Fetch(nginx->url("/a b#c.sig"), &error)), payload_));
  EXPECT_THAT(testing_support::NginxRequests(*nginx, 1), ElementsAre("GET /a%20b%23c.sig"));
}

// A peer that accepts the request and then says nothing: each of the six
// attempts makes three requests (the client's own passes), each ending in
// the receive time-out, 18 x 30 s in the program and 18 x 100 ms here, and
// all of it is retried at once, without a recorded wait.
TEST_F(FetchURLTest, APeerThatStallsRunsIntoTheTimeOutOnEveryAttempt) {
  CC_START_OR_SKIP(peer, ScriptedServer, R"({"/stall": [[{"stall": 60}]]})");
  ScopedDownloadTimeout shortened(100);
  testing_support::SleepRecorder sleeps;
  CCString error;
  EXPECT_TRUE(Fetch(peer->url("/stall"), &error).IsEmpty());
  EXPECT_EQ(Str(error),
            "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1) - " +
                peer->url("/stall"));
  EXPECT_TRUE(sleeps.waits().empty());
  EXPECT_EQ(testing_support::ScriptedTargets(*peer), std::vector<std::string>(18, "GET /stall"));
}

// A connection lost in the middle of the body is resumed by the client with
// a Range request, and the whole verified payload comes back.
TEST_F(FetchURLTest, ABodyCutOffMidwayIsResumedWithARangeRequest) {
  make_.Sign(dir_.Join("payload.bin"), dir_.Join("p.sig"));
  std::string blob = testing_support::ReadFile(dir_.Join("p.sig"));
  const size_t cut = 1000;
  std::string total = std::to_string(blob.size());
  std::string script =
      R"({"/p.sig": [[{"text": )" +
      testing_support::JsonText("HTTP/1.1 200 OK\r\nContent-Length: " + total + "\r\n\r\n" +
                                blob.substr(0, cut)) +
      R"(}, {"close": true}], [{"text": )" +
      testing_support::JsonText("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                std::to_string(cut) + "-" + std::to_string(blob.size() - 1) + "/" + total +
                                "\r\nContent-Length: " + std::to_string(blob.size() - cut) + "\r\n\r\n" +
                                blob.substr(cut)) +
      "}]]}";
  CC_START_OR_SKIP(peer, ScriptedServer, script);
  CCString error("an earlier failure");
  EXPECT_TRUE(testing_support::SameBytes(Str(Fetch(peer->url("/p.sig"), &error)), payload_));
  EXPECT_TRUE(error.IsEmpty());
  auto requests = peer->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), "");
  EXPECT_EQ(requests[1].requestLine, "GET /p.sig HTTP/1.1");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=1000-");
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

}  // namespace
