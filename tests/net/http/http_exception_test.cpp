/*
 * Checks the texts, the class tree and the copying of the HTTP exceptions, and then the builder of
 * the Range header. The exceptions are built directly from a SocketError, a message and, for
 * unhandled responses, a status, so no case needs a connection. Their what() and GetDescription()
 * are compared as whole strings, which pins prefixes and blanks too. The copy tests call what()
 * before they copy, because the text has to be built already for the copy to show that it is
 * carried over.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http/http.h"

namespace {

using HTTPException = cc::HTTP::Exception;
using Unhandled = HTTPException::UnhandledResponse;

// The first octet sits in the highest byte, the same order in which 0x7F000001 below prints as
// 127.0.0.1.
const uint32_t kPeer = (10u << 24) | 1u;  // 10.0.0.1

TEST(HTTPExceptionTest, WhatTexts) {
  struct Case {
    std::string what;
    std::string description;
    std::string expected_what;
    std::string expected_description;
  };
  // Copies both texts into std::string at once, since the exceptions in the table are temporaries
  // that are gone when their initializer ends.
  auto texts = [](const cc::SocketError::Exception& e) {
    return std::make_pair(std::string(e.what()), std::string(e.GetDescription().GetText()));
  };
  const std::pair<std::pair<std::string, std::string>, std::pair<std::string, std::string>> cases[] = {
      {texts(Unhandled::ClientError(cc::SocketError(0, 0, kPeer), "Not Found", 404)),
       {"HTTP::Exception::UnhandledResponse: Not Found (404 - 10.0.0.1)",
        "HTTP::Exception::UnhandledResponse: Not Found"}},
      {texts(Unhandled::ClientError(cc::SocketError(), "Not Found", 404)),
       {"HTTP::Exception::UnhandledResponse: Not Found (404)",
        "HTTP::Exception::UnhandledResponse: Not Found"}},
      {texts(Unhandled::ServerError(cc::SocketError(0, 0, kPeer), "Service Unavailable", 0)),
       {"HTTP::Exception::UnhandledResponse: Service Unavailable",
        "HTTP::Exception::UnhandledResponse: Service Unavailable"}},
      {texts(HTTPException::BadURL(cc::SocketError(), "Bad URL")),
       {"HTTP::Exception: Bad URL", "HTTP::Exception: Bad URL"}},
      {texts(HTTPException::UnexpectedResponse::BadResponse(cc::SocketError(0, 0, 0x7F000001),
                                                            "Unknown protocol in response: X")),
       {"HTTP::Exception: Unknown protocol in response: X (127.0.0.1)",
        "HTTP::Exception: Unknown protocol in response: X"}},
      {texts(HTTPException::ConnectionKilled()), {"HTTP::Exception: ", "HTTP::Exception: "}},
  };
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual.first, expected.first);
    EXPECT_EQ(actual.second, expected.second);
  }
}

TEST(HTTPExceptionTest, TreeAndStatus) {
  try {
    // Thrown as the leaf type and caught by reference to the base; catching by value would slice
    // it and the casts below would fail.
    throw Unhandled::Redirection(cc::SocketError(), "Found", 302);
  } catch (const cc::SocketError::Exception& e) {
    const auto* unhandled = dynamic_cast<const Unhandled*>(&e);
    ASSERT_NE(unhandled, nullptr);
    EXPECT_EQ(unhandled->GetStatusCode(), 302);
    EXPECT_NE(dynamic_cast<const HTTPException*>(&e), nullptr);
  }
}

TEST(HTTPExceptionTest, WhatIsBuiltOnceAndCopiesKeepIt) {
  Unhandled::ClientError original(cc::SocketError(0, 0, kPeer), "Gone", 410);
  std::string first = original.what();
  EXPECT_EQ(std::string(original.what()), first);  // not prefixed twice
  Unhandled::ClientError copy(original);
  EXPECT_EQ(std::string(copy.what()), first);
}

// LostConnection and the copies the client throws keep the caught text.
TEST(HTTPExceptionTest, CopiesOfCaughtSocketExceptions) {
  cc::SocketError::Exception::ConnectionClosed closed(cc::SocketError(0, 15, kPeer), "Peer Is Shutting Down");
  std::string text = closed.what();
  EXPECT_EQ(text, "SocketError:Peer Is Shutting Down");
  // Built from an exception whose text exists already, so no "HTTP::Exception: " may be put in
  // front of it.
  HTTPException::LostConnection lost(closed);
  EXPECT_EQ(std::string(lost.what()), text);

  cc::SocketError::Exception::Timeout timeout(cc::SocketError(10060, 0, kPeer),
                                              "Connection Timed-out - Destination host failed to respond");
  std::string timeout_text = timeout.what();
  EXPECT_EQ(timeout_text,
            "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 10.0.0.1)");
  HTTPException copy(timeout);
  EXPECT_EQ(std::string(copy.what()), timeout_text);
  EXPECT_EQ(copy.GetError().GetCode(), 10060);
}

// The last byte is inclusive: start 100 and length 50 end at 100 + 50 - 1 = 149. A start of -1
// asks for the last length bytes, a length of -1 leaves the end open, and length 0 gives no
// header.
TEST(HTTPTest, RangeHeaders) {
  struct Case {
    int32_t start;
    int32_t length;
    const char* expected;
  };
  const Case cases[] = {
      {-1, 0, ""},
      {0, 0, ""},
      {-1, 500, "Range: bytes=-500\r\n"},
      {100, -1, "Range: bytes=100-\r\n"},
      {100, 50, "Range: bytes=100-149\r\n"},
      {0, 1, "Range: bytes=0-0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(cc::HTTP::BuildRangeHeader(c.start, c.length).GetText(), c.expected);
  }
}

}  // namespace
