/*
 * Checks the parsing of URLs, their way back to text, and the escaping of URL texts, all from
 * tables. One table serves two tests: Parse() is run on each row, and the client must refuse with
 * BadURL the rows that do not parse, so a new failing row is tested in both places. A failed parse
 * clears the scheme and the port but keeps the old host and path. ToString() gives an empty text
 * for a URL in that state.
 */
#include "net/http/url.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http/http_client.h"

namespace {

// In rows that do not parse the expected parts are null and must not be read; the test leaves the
// row before it gets to them.
struct ParseCase {
  const char* text;
  bool ok;
  const char* scheme;  // "http", "https" or null
  const char* host;
  // Without a port it is 80 for http and 443 for https. Digits count up to the first other
  // character, so "80abc" is 80, but there has to be at least one. The long row is 2^64 + 80,
  // which would pass as port 80 if the sum wrapped in 64 bits.
  int port;
  // Query and fragment stay part of the path; a URL without a path gets "/".
  const char* path;
};

const ParseCase kParseCases[] = {
    {"http://server/a/b?x=1", true, "http", "server", 80, "/a/b?x=1"},
    {"HTTPS://Server:8443/", true, "https", "Server", 8443, "/"},
    {"server:8080", true, "http", "server", 8080, "/"},
    {"http://server", true, "http", "server", 80, "/"},
    {"https://server", true, "https", "server", 443, "/"},
    {"http://server:80abc/", true, "http", "server", 80, "/"},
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
    // Hosts: plain names, or strict dotted quads when the last label looks
    // numeric. Anything an address parser might read differently fails.
    {"http://a-b.C9.example:7000/x", true, "http", "a-b.C9.example", 7000, "/x"},
    {"http://0.0.0.0/", true, "http", "0.0.0.0", 80, "/"},
    {"http://255.255.255.255/", true, "http", "255.255.255.255", 80, "/"},
    {"http://1.2.3.4x/", true, "http", "1.2.3.4x", 80, "/"},  // a name
    {"http://server?x=1", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1\t.veltrane.example:7000/p/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1 .veltrane.example/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1\r\n.x/", false, nullptr, nullptr, 0, nullptr},
    {"http://a\x01"
     "b/",
     false, nullptr, nullptr, 0, nullptr},
    {"http://a\x7f/", false, nullptr, nullptr, 0, nullptr},
    {"http://caf\xc3\xa9.example/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://2130706433/", false, nullptr, nullptr, 0, nullptr},
    {"http://0x7f.0.0.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.0x1/", false, nullptr, nullptr, 0, nullptr},
    {"http://a.0X1/", false, nullptr, nullptr, 0, nullptr},
    {"http://0177.0.0.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.01/", false, nullptr, nullptr, 0, nullptr},
    {"http://1.2.3.4.5/", false, nullptr, nullptr, 0, nullptr},
    {"http://256.0.0.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://1.2.3.1000/", false, nullptr, nullptr, 0, nullptr},
    {"http://a.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1 /", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1x.1/", false, nullptr, nullptr, 0, nullptr},
    {"http://a..b/", false, nullptr, nullptr, 0, nullptr},
    {"http://.a/", false, nullptr, nullptr, 0, nullptr},
    {"http://a./", false, nullptr, nullptr, 0, nullptr},
    {"http://127.0.0.1./", false, nullptr, nullptr, 0, nullptr},
    {"http://user@host/", false, nullptr, nullptr, 0, nullptr},
    {"http://a_b/", false, nullptr, nullptr, 0, nullptr},
    {"http://[::1]:80/", false, nullptr, nullptr, 0, nullptr},
    {"http://a%2eb/", false, nullptr, nullptr, 0, nullptr},
};

TEST(URLTest, ParseTable) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.text);
    cc::URL url;
    // All four parts start with values that no row expects together, so a part that Parse() fails
    // to set or to clear shows up.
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
      // Needed, not just shorter: the scheme of a failing row is null, and building a std::string
      // from null is undefined.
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

// The client refuses what does not parse before it sends or connects.
TEST(URLTest, TheClientRefusesWhatDoesNotParse) {
  for (const ParseCase& c : kParseCases) {
    // Rows that parse are left out because the client would go on and try to connect to their
    // hosts.
    if (c.ok) continue;
    SCOPED_TRACE(c.text);
    cc::HTTPClient client;
    // The throw has to come from Request() itself, not from a later wait for the response.
    EXPECT_THROW(client.Request("GET", c.text), cc::HTTP::Exception::BadURL);
  }
}

// Text in and text out, shared by the ToString and the escape tables.
struct ToStringCase {
  const char* text;
  const char* expected;
};

TEST(URLTest, ToStringTable) {
  // The port is left out when it is the default of the URL's own scheme: https drops 443 but keeps
  // 80. A bare "server" comes back with its scheme and a slash.
  const ToStringCase cases[] = {
      {"http://server/p", "http://server/p"},       {"http://server:8080/p", "http://server:8080/p"},
      {"http://server:80/p", "http://server/p"},    {"https://server:443", "https://server/"},
      {"https://server:80/", "https://server:80/"}, {"server", "http://server/"},
  };
  for (const ToStringCase& c : cases) {
    SCOPED_TRACE(c.text);
    cc::URL url;
    ASSERT_TRUE(cc::URL::Parse(c.text, url));
    EXPECT_STREQ(url.ToString().GetText(), c.expected);
  }
  cc::URL unparsed;
  EXPECT_TRUE(unparsed.ToString().IsEmpty());
  // Parsed well first, so the host is still "server" after the failure; the text must be empty all
  // the same.
  cc::URL failed;
  ASSERT_TRUE(cc::URL::Parse("http://server/", failed));
  ASSERT_FALSE(cc::URL::Parse("ftp://server/", failed));
  EXPECT_TRUE(failed.ToString().IsEmpty());
}

TEST(URLTest, EscapeTable) {
  // The percent sign is kept, so a text such as "a%20b" is not escaped a second time. Slash,
  // colon, question mark and equals sign stay as well, which keeps a whole URL usable, but the
  // ampersand becomes %26 even inside a query. Bytes such as 0x01 and 0xFF pass unchanged, so
  // escaping does not replace the check that Parse() makes.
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
  // Two flags are combined so that the escaped string has to carry over the whole flag value, not
  // just the letter-case setting.
  text.SetFlags(CCString::kCaseInsensitive | 1);
  CCString escaped = cc::EscapeURL(text);
  EXPECT_EQ(escaped.GetFlags(), CCString::kCaseInsensitive | 1);
  EXPECT_STREQ(escaped.GetText(), "a%20b");
  EXPECT_STREQ(text.GetText(), "a b");  // taken by value: the caller's text is unchanged
}

}  // namespace
