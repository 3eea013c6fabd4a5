// CheckTrustedURL with "url.cert" files served by nginx on 127.0.0.1 and
// signed by the real publisher. The loopback host is under no built-in
// suffix, so every folder there is decided by its "url.cert".

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_config.h"
#include "tests/support/cc_text.h"
#include "tests/support/private_registry.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/start_or_skip.h"
#include "tests/support/temp_dir.h"
#include "trust/trusted_hosts.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using testing_support::NginxServer;
using testing_support::Str;

class TrustedHostsNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CC_START_INTO_OR_SKIP(nginx_, NginxServer);
    fs::create_directories(nginx_->root() + "/pkg");
    fs::create_directories(nginx_->root() + "/other");
  }
  // The set keeps what a check added for the rest of the process; the
  // tests of this binary that run in one process start from the built-in
  // entries again.
  ~TrustedHostsNetworkTest() override {
    cc::MutexGuard guard(TrustedHostsMutex);
    TrustedHostSuffixes.clear();
  }

  std::string Folder(const std::string& name = "pkg") const { return nginx_->url("/" + name + "/"); }
  std::string CertURL() const { return Folder() + "url.cert"; }
  std::string Authority() const { return ".0.0.1:" + std::to_string(nginx_->port()); }
  std::string CertPath() const { return nginx_->root() + "/pkg/url.cert"; }

  int Check(const std::string& first, const std::string& second, CCString* error) {
    return CheckTrustedURL(CCString(Folder().c_str()), CCString(first.c_str()), CCString(second.c_str()),
                           error);
  }

  testing_support::TempDir dir_;
  testing_support::PrivateRegistry registry_;  // straight to the test servers
  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  std::unique_ptr<NginxServer> nginx_;
};

TEST_F(TrustedHostsNetworkTest, AMissingCertIsResultOneWithTheFetchError) {
  CCString error("an earlier text");
  EXPECT_EQ(Check(Folder(), "", &error), kCertUnavailable);
  EXPECT_EQ(Str(error), "HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1) - " + CertURL());
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 1), ElementsAre("GET /pkg/url.cert"));
}

// Signed with the package key, or changed after signing: every attempt
// fails its check.
TEST_F(TrustedHostsNetworkTest, ACertThatFailsItsSignatureIsResultTwo) {
  for (bool tampered : {false, true}) {
    if (tampered) {
      make_.Cert({Authority()}, CertPath());
      std::string bytes = testing_support::ReadFile(CertPath());
      bytes[1] = 'X';  // inside the payload
      testing_support::WriteFile(CertPath(), bytes);
    } else {
      make_.Cert({Authority()}, CertPath(), make_.PackageKey());
    }
    CCString error;
    EXPECT_EQ(Check(Folder(), "", &error), kCertForged) << tampered;
    EXPECT_EQ(Str(error), "Signature check failed on " + CertURL() + ". Download was probably corrupt");
  }
  auto requests = testing_support::NginxRequests(*nginx_, 12);
  ASSERT_THAT(requests, SizeIs(12));
  EXPECT_EQ(requests[6], "GET /pkg/url.cert");
  EXPECT_EQ(requests[7].substr(0, 21), "GET /pkg/url.cert?cb=");
  // Nothing of a forged file was taken in.
  cc::MutexGuard guard(TrustedHostsMutex);
  EXPECT_EQ(TrustedHostSuffixes.size(), 10u);
}

TEST_F(TrustedHostsNetworkTest, ACertListingOtherHostsIsResultThree) {
  make_.Cert({".other.example", ".0.0.1", ".0.0.2:" + std::to_string(nginx_->port())}, CertPath());
  CCString error;
  EXPECT_EQ(Check(Folder(), "", &error), kNotListed);
  EXPECT_EQ(Str(error), Folder() + " was not found in " + CertURL());

  const std::string elsewhere = "http://evil.test/pkg/";
  struct Row {
    std::string first, second, error;
  } rows[] = {
      {Folder(), elsewhere, "Neither " + Folder() + " nor " + elsewhere + " was found in " + CertURL()},
      {"", elsewhere, elsewhere + " was not found in " + CertURL()},
      {Folder(), Folder(), Folder() + " was not found in " + CertURL()},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Check(row.first, row.second, &error), kNotListed) << row.first << " " << row.second;
    EXPECT_EQ(Str(error), row.error);
  }
  // The lines were taken in all the same.
  cc::MutexGuard guard(TrustedHostsMutex);
  EXPECT_EQ(TrustedHostSuffixes.count(".other.example"), 1u);
  EXPECT_EQ(TrustedHostSuffixes.size(), 13u);
}

// Only lines of a host suffix's form are taken in: ":7000" would trust
// every host on that port, and a line holding a NUL byte, cut at the NUL,
// would be empty and match every host.
TEST_F(TrustedHostsNetworkTest, CertLinesThatAreNoHostSuffixAreIgnored) {
  const std::string port = ":" + std::to_string(nginx_->port());
  testing_support::WriteFile(dir_.Join("cert.txt"), port + "\n\n" + "x.example\n. example\n.a..example\n" +
                                                        std::string("\0.example\n.0.0\0.1", 17) + port +
                                                        "\n.veltrane.example:7000\n.0.0.2" + port + "\n");
  make_.Sign(dir_.Join("cert.txt"), CertPath(), make_.CertKey());
  CCString error;
  EXPECT_EQ(Check(Folder(), "", &error), kNotListed);
  EXPECT_EQ(Str(error), Folder() + " was not found in " + CertURL());
  cc::MutexGuard guard(TrustedHostsMutex);
  EXPECT_EQ(TrustedHostSuffixes.size(), 11u);  // the built-in ten (one line repeats them) and ".0.0.2:port"
  EXPECT_EQ(TrustedHostSuffixes.count(CCString((".0.0.2" + port).c_str())), 1u);
  EXPECT_FALSE(IsTrustedURL("http://evil.test/", ""));
  EXPECT_FALSE(IsTrustedURL(("http://evil.test" + port + "/").c_str(), ""));
}

// A TAB in the host does not pass the trust check through a suffix the set
// holds: the client would connect to 127.0.0.1 (an address parser stops at
// the white space), so the check refuses what the client refuses.
TEST_F(TrustedHostsNetworkTest, AHostWithATabIsNotTrustedAndNotConnectedTo) {
  const std::string suffix = ".veltrane.example:" + std::to_string(nginx_->port());
  make_.Cert({suffix}, nginx_->root() + "/other/url.cert");
  ASSERT_EQ(CheckTrustedURL(CCString(Folder("other").c_str()), CCString(Folder("other").c_str()), CCString(),
                            nullptr),
            kNotListed);
  {
    cc::MutexGuard guard(TrustedHostsMutex);
    ASSERT_EQ(TrustedHostSuffixes.count(CCString(suffix.c_str())), 1u);
  }
  make_.Cert({Authority()}, CertPath());  // would trust the loopback host, if it were asked for

  const std::string folder = "http://127.0.0.1\t" + suffix + "/pkg/";
  CCString error;
  EXPECT_EQ(CheckTrustedURL(CCString(folder.c_str()), CCString(folder.c_str()), CCString(), &error),
            kCertUnavailable);
  EXPECT_EQ(Str(error), "HTTP::Exception: Bad URL - " + folder + "url.cert");
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 1), ElementsAre("GET /other/url.cert"));
}

// A cert with CR LF line ends, blank and indented lines (signed as it is,
// without the publisher's normalising): its host is trusted from then on,
// in other folders too, without a new fetch.
TEST_F(TrustedHostsNetworkTest, ACertListingTheHostIsResultZeroAndTheHostStaysTrusted) {
  testing_support::WriteFile(dir_.Join("cert.txt"),
                             "\r\n  .other.example\r\n\r\n\t" + Authority() + "  \r\n\r\n");
  make_.Sign(dir_.Join("cert.txt"), CertPath(), make_.CertKey());
  CCString error("an earlier text");
  EXPECT_EQ(Check(Folder(), "", &error), kTrusted);
  EXPECT_TRUE(error.IsEmpty());
  {
    cc::MutexGuard guard(TrustedHostsMutex);
    EXPECT_EQ(TrustedHostSuffixes.count(CCString(Authority().c_str())), 1u);
    EXPECT_EQ(TrustedHostSuffixes.size(), 12u);
  }
  error = "an earlier text";
  EXPECT_EQ(CheckTrustedURL(CCString(Folder("other").c_str()), CCString(Folder("other").c_str()), CCString(),
                            &error),
            kTrusted);
  EXPECT_TRUE(error.IsEmpty());
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 1), ElementsAre("GET /pkg/url.cert"));
}

// Hosts under a built-in suffix are trusted without any download (their
// names are reserved example domains that nothing here could reach).
TEST_F(TrustedHostsNetworkTest, ABuiltInHostIsTrustedWithoutADownload) {
  for (const char* folder :
       {"http://update.veltrane.example/plugin/", "http://Update.Veltrane.Example:7000/p/",
        "http://files.cdn.veltrane-net.example/x/"}) {
    CCString error("an earlier text");
    EXPECT_EQ(CheckTrustedURL(folder, folder, CCString(), &error), kTrusted) << folder;
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(CheckTrustedURL(folder, CCString(), folder, nullptr), kTrusted) << folder;
  }
}

// One check at a time: a second check waits while the first is still
// downloading its url.cert, although its own answer would come at once.
TEST(TrustedHostsLockTest, ASecondCheckWaitsForTheFirstsDownload) {
  testing_support::PrivateRegistry registry;  // straight to the test server
  const std::string script = R"({
    "/slow/url.cert": [[{"sleep": 0.5}, {"text": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}]],
    "/fast/url.cert": [[{"text": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}]]
  })";
  CC_START_OR_SKIP(peer, testing_support::ScriptedServer, script);
  std::atomic<int> finished{0};
  int slow_place = 0;
  int fast_place = 0;
  std::thread slow([&] {
    std::string folder = peer->url("/slow/");
    CheckTrustedURL(folder.c_str(), folder.c_str(), CCString(), nullptr);
    slow_place = ++finished;
  });
  // The slow check holds the lock once its request has arrived.
  for (int i = 0; i < 500 && peer->Requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string folder = peer->url("/fast/");
  EXPECT_EQ(CheckTrustedURL(folder.c_str(), folder.c_str(), CCString(), nullptr), kCertUnavailable);
  fast_place = ++finished;
  slow.join();
  EXPECT_EQ(slow_place, 1);
  EXPECT_EQ(fast_place, 2);
  EXPECT_THAT(testing_support::ScriptedTargets(*peer),
              ElementsAre("GET /slow/url.cert", "GET /fast/url.cert"));
}

}  // namespace
