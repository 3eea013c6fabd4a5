#include "net/http/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  const char* text;
  bool ok;
  const char* scheme;  // "http", "https" or null
  const char* host;
  int port;
  const char* path;
};

const ParseCase kParseCases[] = {
    {"http://server/a/b?x=1", true, "http", "server", 80, "/a/b?x=1"},
    {"HTTPS://Server:8443/", true, "https", "Server", 8443, "/"},
    {"server:8080", true, "http", "server", 8080, "/"},
    {"http://server", true, "http", "server", 80, "/"},
    {"https://server", true, "https", "server", 443, "/"},
    {"http://server:80abc/", true, "http", "server", 80, "/"},
    {"http://server?x=1", true, "http", "server?x=1", 80, "/"},
    {"http://10.0.0.1:65535/x#frag", true, "http", "10.0.0.1", 65535, "/x#frag"},
    {"Http://MiXeD/Path", true, "http", "MiXeD", 80, "/Path"},
    {"ftp://server/x", false, nullptr, nullptr, 0, nullptr},
    {"gopher://server/", false, nullptr, nullptr, 0, nullptr},
    {"http:///x", false, nullptr, nullptr, 0, nullptr},
    {"/x", false, nullptr, nullptr, 0, nullptr},
    {"http://server:0/", false, nullptr, nullptr, 0, nullptr},
    {"http://server:/", false, nullptr, nullptr, 0, nullptr},
    {"http://server:abc/", false, nullptr, nullptr, 0, nullptr},
    // Decided: an empty host and a port outside 1..65535 do not parse.
    {"http://", false, nullptr, nullptr, 0, nullptr},
    {"http://:8080/", false, nullptr, nullptr, 0, nullptr},
    {"", false, nullptr, nullptr, 0, nullptr},
    {"http://server:65536/", false, nullptr, nullptr, 0, nullptr},
    {"http://server:-1/", false, nullptr, nullptr, 0, nullptr},
    {"http://server:18446744073709551696/", false, nullptr, nullptr, 0, nullptr},
};

TEST(URLTest, ParseTable) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.text);
    cc::URL url;
    url.host = "previous";
    url.path = "/previous";
    url.port = 99;
    url.scheme = cc::URL::kHTTPS;
    ASSERT_EQ(cc::URL::Parse(c.text, url), c.ok);
    if (!c.ok) {
      EXPECT_EQ(url.port, 0);
      EXPECT_EQ(url.scheme, nullptr);
      EXPECT_STREQ(url.host.GetText(), "previous");  // kept on failure
      EXPECT_STREQ(url.path.GetText(), "/previous");
      continue;
    }
    // The scheme is one of the two constants, compared by address.
    const char* expected = std::string(c.scheme) == "https" ? cc::URL::kHTTPS : cc::URL::kHTTP;
    EXPECT_EQ(url.scheme, expected);
    EXPECT_STREQ(url.host.GetText(), c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_STREQ(url.path.GetText(), c.path);
    EXPECT_FALSE(url.host.IsCaseInsensitive());
  }
}

struct ToStringCase {
  const char* text;
  const char* expected;
};

TEST(URLTest, ToStringTable) {
  const ToStringCase cases[] = {
      {"http://server/p", "http://server/p"},
      {"http://server:8080/p", "http://server:8080/p"},
      {"http://server:80/p", "http://server/p"},
      {"https://server:443", "https://server/"},
      {"https://server:80/", "https://server:80/"},
      {"server", "http://server/"},
  };
  for (const ToStringCase& c : cases) {
    SCOPED_TRACE(c.text);
    cc::URL url;
    ASSERT_TRUE(cc::URL::Parse(c.text, url));
    EXPECT_STREQ(url.ToString().GetText(), c.expected);
  }
  cc::URL unparsed;
  EXPECT_TRUE(unparsed.ToString().IsEmpty());
  cc::URL failed;
  ASSERT_TRUE(cc::URL::Parse("http://server/", failed));
  ASSERT_FALSE(cc::URL::Parse("ftp://server/", failed));
  EXPECT_TRUE(failed.ToString().IsEmpty());
}

TEST(URLTest, EscapeTable) {
  const ToStringCase cases[] = {
      {"a b", "a%20b"},
      {"x?a=1&b=2", "x?a=1%26b=2"},
      {"[v]", "%5Bv%5D"},
      {"100%", "100%"},
      {"a/b?c=d", "a/b?c=d"},
      {"", ""},
      {"$&+,;@ \"<>#{}|^~[]`", "%24%26%2B%2C%3B%40%20%22%3C%3E%23%7B%7D%7C%5E%7E%5B%5D%60"},
      {"  ", "%20%20"},
      {"http://h:1/p.q-r_s:t\x01\xff", "http://h:1/p.q-r_s:t\x01\xff"},
  };
  for (const ToStringCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(cc::EscapeURL(c.text).GetText(), c.expected);
  }
}

TEST(URLTest, EscapeKeepsFlags) {
  CCString text("a b");
  text.SetFlags(CCString::kCaseInsensitive | 1);
  CCString escaped = cc::EscapeURL(text);
  EXPECT_EQ(escaped.GetFlags(), CCString::kCaseInsensitive | 1);
  EXPECT_STREQ(escaped.GetText(), "a%20b");
  EXPECT_STREQ(text.GetText(), "a b");  // taken by value: the caller's text is unchanged
}

}  // namespace
