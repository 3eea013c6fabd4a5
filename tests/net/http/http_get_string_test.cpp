// cc::HTTPGetString: retries, waits, error texts and the not-modified check.

#include "net/http/http_get_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/http/http_test_util.h"
#include "tests/support/refusing_port.h"
#include "tests/support/server_logs.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/text_count.h"

namespace {

using http_test::Script;
using http_test::Str;
using http_test::Text;
using testing_support::Count;

// GoogleTest builds a new fixture object for each test, so the registry and the recorder live
// exactly as long as one test.
class GetStringTest : public ::testing::Test {
 protected:
  http_test::PrivateRegistry registry_;
  testing_support::SleepRecorder sleeps_;
};

TEST_F(GetStringTest, NotFoundEndsAtOnceWithTheEscapedURL) {
  // The script is empty, so the server has no answer for this path and replies 404.
  CC_START_OR_SKIP(server, testing_support::ScriptedServer, Script({}));
  cc::HTTPClient client;
  CCString error;
  // Filled beforehand to show that a failed call empties the body and does not leave the old text
  // in it.
  CCString body("old");
  std::string url = server->url("/plugin/a file.ver");
  std::string escaped = server->url("/plugin/a%20file.ver");
  CCString result = cc::HTTPGetString(&error, client, body, url.c_str(), nullptr, 5);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_TRUE(body.IsEmpty());
  EXPECT_EQ(Str(error), "HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1) - " + escaped);
  auto requests = server->Requests();
  // One request although five retries are allowed: a 404 is final, while the 503 in the next test
  // is tried again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /plugin/a%20file.ver HTTP/1.1");
  EXPECT_TRUE(sleeps_.waits().empty());
}

TEST_F(GetStringTest, ServerErrorEveryTime) {
  // The single scripted answer serves all the requests for this path.
  CC_START_OR_SKIP(
      server, testing_support::ScriptedServer,
      Script({{"/v", {{Text("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")}}}}));
  cc::HTTPClient client;
  CCString error;
  CCString body;
  cc::HTTPGetString(&error, client, body, server->url("/v").c_str(), nullptr, 5);
  EXPECT_TRUE(body.IsEmpty());
  // Six attempts, each with the client's own two retries.
  EXPECT_EQ(server->Requests().size(), 18u);
  // Read in groups of three, one group for each attempt: 2000 and 4000 come from the client's own
  // retries, then the outer loop waits 0, 1000, 2000 and so on. The sixth attempt is followed by a
  // wait too, the final 5000.
  EXPECT_EQ(sleeps_.waits(), (std::vector<uint32_t>{2000, 4000, 0, 2000, 4000, 1000, 2000, 4000, 2000, 2000,
                                                    4000, 3000, 2000, 4000, 4000, 2000, 4000, 5000}));
  // The record gains one text per attempt, not per request, so 18 requests leave six texts. They
  // are joined with no separator.
  std::string one =
      "HTTP::Exception::UnhandledResponse: Service Unavailable (503 - 127.0.0.1) - " + server->url("/v");
  std::string all;
  for (int i = 0; i < 6; ++i) all += one;
  EXPECT_EQ(Str(error), all);
}

// Three 101 answers are passed over and the fourth request gets the 200 with its body. Unlike the
// 503 case, no wait is recorded between them.
TEST_F(GetStringTest, OtherInterimStatusIsRetriedLikeAnyFailure) {
  CC_START_OR_SKIP(server, testing_support::ScriptedServer,
                   Script({{"/v",
                            {{Text("HTTP/1.1 101 Switching\r\n\r\n")},
                             {Text("HTTP/1.1 101 Switching\r\n\r\n")},
                             {Text("HTTP/1.1 101 Switching\r\n\r\n")},
                             {Text("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n155")}}}}));
  cc::HTTPClient client;
  CCString error("stale");
  CCString body;
  EXPECT_EQ(Str(cc::HTTPGetString(&error, client, body, server->url("/v").c_str(), nullptr, 5)), "155");
  EXPECT_TRUE(error.IsEmpty());  // success clears the record
  EXPECT_EQ(server->Requests().size(), 4u);
  EXPECT_TRUE(sleeps_.waits().empty());
}

TEST_F(GetStringTest, UnreachableServerFailsAfterAllAttempts) {
  http_test::PrivateRegistry registry;
  testing_support::RefusingPort refusing;
  cc::HTTPClient client;
  CCString error;
  CCString body;
  std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/v";
  // A limit of 2 means the first attempt and two more, hence three copies of the text below.
  cc::HTTPGetString(&error, client, body, url.c_str(), nullptr, 2);
  EXPECT_TRUE(body.IsEmpty());
  std::string one = "SocketError:Connection Refused (10061 - 127.0.0.1) - " + url;
  EXPECT_EQ(Str(error), one + one + one);
}

// The three blocks share the modified time that the first one stores. Each has its own client, so
// no state of an earlier client can help a later call.
TEST_F(GetStringTest, NotModifiedAnswersFromOneHead) {
  CC_START_OR_SKIP(nginx, testing_support::NginxServer);
  testing_support::WriteFile(nginx->root() + "/v.ver", "155\n");
  // Zero stands for no known time: the first call fetches the file and fills this in.
  int64_t modified = 0;
  CCString body;
  {
    cc::HTTPClient client;
    EXPECT_EQ(Str(cc::HTTPGetString(nullptr, client, body, nginx->url("/v.ver").c_str(), &modified, 5)),
              "155\n");
    ASSERT_GT(modified, 0);  // stored from the GET
  }
  {
    cc::HTTPClient client;
    // Passed as a copy, because the function writes through the pointer and the later checks need
    // the stored time unchanged.
    int64_t known = modified;
    CCString error;
    CCString result = cc::HTTPGetString(&error, client, body, nginx->url("/v.ver").c_str(), &known, 5);
    // An empty result means failure or not modified; the empty error text is what tells the second
    // from the first.
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(known, modified);
  }
  {
    cc::HTTPClient client;
    // A time 100 below the stored one differs from the server's, so the HEAD is followed by a GET
    // and the variable is brought up to date.
    int64_t stale = modified - 100;
    EXPECT_EQ(Str(cc::HTTPGetString(nullptr, client, body, nginx->url("/v.ver").c_str(), &stale, 5)),
              "155\n");
    EXPECT_EQ(stale, modified);
  }
  // Four requests in all: a GET from the first block, a HEAD from the second, a HEAD and a GET
  // from the third.
  std::string log = testing_support::NginxAccessLog(*nginx, 4);
  EXPECT_EQ(Count(log, "\"GET /v.ver"), 2) << log;
  EXPECT_EQ(Count(log, "\"HEAD /v.ver"), 2) << log;
}

}  // namespace
