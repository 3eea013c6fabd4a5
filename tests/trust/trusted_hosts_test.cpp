#include "trust/trusted_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "tests/support/cc_text.h"

namespace {

using testing_support::ToCC;

bool Trusted(const char* first, const char* second = "") {
  cc::MutexGuard guard(TrustedHostsMutex);
  return IsTrustedURL(first, second);
}

TEST(TrustedHostsTest, SuffixRules) {
  // The development suffixes: ".veltrane.example" with its ":7000" twin,
  // and ".cdn.veltrane-net.example" among the seven without a port.
  struct Case {
    const char* url;
    bool trusted;
  } cases[] = {
      {"http://update.veltrane.example/plugin/", true},
      {"http://veltrane.example/plugin/", false},  // the suffix includes its dot
      {"http://update.veltrane.example:7000/plugin/", true},
      {"http://update.veltrane.example:8080/plugin/", false},
      {"http://UPDATE.VELTRANE.EXAMPLE/plugin/", true},
      {"http://Update.Veltrane.Example:7000/x", true},
      {"http://evil.test:80.veltrane.example/plugin/", false},  // a port followed by more text
      {"http://evil.test:/plugin/", false},
      {"http://evil.test/update.veltrane.example/", false},  // a suffix only in the path
      {"http://evil.test/?h=a.veltrane.example", false},
      {"http://files.cdn.veltrane-net.example/p/", true},
      {"files.cdn.veltrane-net.example/p/", true},  // no scheme: from the start
      {"http://a.veltrane.example", true},          // no path at all
      {"", false},
      // The host the client would connect to decides, and a URL it refuses
      // is trusted by nothing.
      {"http://127.0.0.1\t.veltrane.example:7000/plugin/", false},
      {"http://127.0.0.1 .veltrane.example/plugin/", false},
      {"http://127.0.0.1\n.veltrane.example/plugin/", false},
      {"http://evil.test?.veltrane.example/plugin/", false},
      {"http://evil.test@a.veltrane.example/plugin/", false},
      {"http://a..veltrane.example/plugin/", false},
      {"http://0x7f.veltrane.example/plugin/", true},  // a name: its last label is not numeric
  };
  for (const Case& c : cases) EXPECT_EQ(Trusted(c.url), c.trusted) << c.url;
  EXPECT_TRUE(Trusted("http://evil.test/", "http://a.skyreach.example/"));  // either URL
  EXPECT_FALSE(Trusted("", ""));
  // A NUL byte ends the URL for the client, and for the check too.
  cc::MutexGuard guard(TrustedHostsMutex);
  EXPECT_FALSE(IsTrustedURL(ToCC(std::string("http://evil.test\0.veltrane.example/", 35)), CCString()));
}

TEST(TrustedHostsTest, HostSuffixForm) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {".veltrane.example:7000", true},
      {".0.0.1:8642", true},
      {".a", true},
      {".a-b.C9", true},
      {".x:65535", true},
      {":7000", false},
      {"", false},
      {".", false},
      {"x.example", false},
      {". example", false},
      {".a..b", false},
      {".a.", false},
      {".a:", false},
      {".a:0", false},
      {".a:65536", false},
      {".a:123456", false},
      {".a:7000x", false},
      {".a:7000:1", false},
      {".a/b", false},
      {".a_b", false},
      {".a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHostSuffix(c.text), c.ok) << c.text;
  EXPECT_FALSE(IsHostSuffix(ToCC(std::string(".a\0.b", 5))));
}

TEST(TrustedHostsTest, TheSetStartsWithTheTenBuiltInSuffixes) {
  Trusted("http://x/");
  cc::MutexGuard guard(TrustedHostsMutex);
  for (const char* suffix : build_config::kTrustedHostSuffixes)
    EXPECT_EQ(TrustedHostSuffixes.count(CCString(suffix)), 1u) << suffix;
}

TEST(TrustedHostsTest, CertLinesAreTrimmedAndBlankLinesSkipped) {
  std::vector<std::string> lines;
  auto take = [](const CCString& line, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line.GetText(), line.GetLength());
  };
  ForEachCertLine("\r\n  .one.example\r\n\r\n\t.two.example:7000  \n\n.three.example\r.four.example", take,
                  &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{".one.example", ".two.example:7000", ".three.example",
                                             ".four.example"}));
  lines.clear();
  ForEachCertLine(" \r\n \n", take, &lines);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
