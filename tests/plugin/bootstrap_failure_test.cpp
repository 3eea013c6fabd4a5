// Why a bootstrap failed, one table of faults served on 127.0.0.1: each row
// runs the real bootstrap with nothing installed and names the line the
// run's log must hold and the reason kept for the error box.

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/socket/mutex.h"
#include "platform/log_file.h"
#include "platform/registry.h"
#include "plugin/bootstrap_log.h"
#include "plugin/plugin_bootstrap.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/cc_text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/private_registry.h"
#include "tests/support/recording_ui.h"
#include "tests/support/refusing_port.h"
#include "tests/support/signed_files.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"
#include "trust/trusted_hosts.h"

namespace {

using ::testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::ScriptedServer;
using testing_support::TextStep;

// The length is taken from the body itself, so binary files pass unchanged and an empty body is
// announced as Content-Length: 0.
std::string Ok(const std::string& body) {
  return "[[" +
         TextStep("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body) +
         "]]";
}

// A search with std::regex: GoogleTest's own expressions are only its simple
// form on Windows, without bracket expressions.
MATCHER_P(ContainsPattern, pattern, "contains a match of " + ::testing::PrintToString(pattern)) {
  // Searches and does not match the whole text, so a row's pattern may sit anywhere in the log. A
  // pattern ending in a newline also pins the end of its line.
  return std::regex_search(arg, std::regex(pattern));
}

// Changes one bit of the middle byte, index 32 of 64, and keeps the size, so the answer is still
// well formed and only its content is wrong. Needs at least one byte.
std::string Flipped(std::string bytes) {
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  return bytes;
}

// kNothingListening and kProxyDown are set up in the test's loop; the other four change what
// Script serves.
enum class Fault {
  kNothingListening,
  kVersionMissing,
  kCertMissing,
  kHostNotListed,
  kProxyDown,
  kBadSignature
};

struct FailureRow {
  const char* name;
  Fault fault;
  // Dots, brackets and question marks need escaping here, while the reason below is compared as
  // plain text.
  std::string log_line;  // in the log, a regular expression
  std::string reason;    // the start of the box's reason line
};

class BootstrapFailureTest : public plugin_testing::PluginFolders {
 protected:
  void SetUp() override {
    env_.Set("XDG_STATE_HOME", dir_.Join("state"));
    port_ = testing_support::FreeLoopbackPort();
    make_.Version("151", "", dir_.Join("ver"));
    make_.Cert({".0.0.1:" + std::to_string(port_)}, dir_.Join("url.cert"));
    // Made the same way as the good one but for another host, so the row that serves it fails on
    // the host alone.
    make_.Cert({".elsewhere.example"}, dir_.Join("other.cert"));
    make_.Pack(fixtures::kRecordingPluginV151, dir_.Join("zs"));
    make_.Sign(fixtures::kRecordingPluginV151, dir_.Join("sig"));
  }

  // The files of a good update, less or instead of the row's.
  std::string Script(Fault fault) {
    // The key ends in * because the bootstrap adds "?t=" and a number to the version file's URL.
    std::string script = "{\"/plugin/npvtxact.dll.ver*\": " + Ok(ReadFile(dir_.Join("ver")));
    // Replaces the first entry and does not drop it, since the parts appended below begin with a
    // comma.
    if (fault == Fault::kVersionMissing) script = "{\"/nothing\": " + Ok("");
    if (fault != Fault::kCertMissing)
      script += ", \"/plugin/url.cert\": " +
                Ok(ReadFile(dir_.Join(fault == Fault::kHostNotListed ? "other.cert" : "url.cert")));
    const bool spoilt = fault == Fault::kBadSignature;
    script += ", \"/plugin/npvtxact.dll.zs*\": " +
              Ok(spoilt ? Flipped(ReadFile(dir_.Join("zs"))) : ReadFile(dir_.Join("zs")));
    script += ", \"/plugin/npvtxact.dll.sig*\": " +
              Ok(spoilt ? Flipped(ReadFile(dir_.Join("sig"))) : ReadFile(dir_.Join("sig")));
    return script + "}";
  }

  std::string URL(int port) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/plugin/npvtxact.dll.ver";
  }
  std::string Log() const { return ReadFile(platform::log_file::Path()); }

  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  testing_support::PrivateRegistry registry_;
  testing_support::RecordingUserInterface ui_;
  int port_ = 0;
};

TEST_F(BootstrapFailureTest, EachFaultIsLoggedAndGivesItsReason) {
  const std::string host = "http://127.0.0.1:" + std::to_string(port_) + "/plugin/";
  // One attempt's text, then the version file's URL: the last failure only.
  const std::string refused =
      "No version from the update server: SocketError:Connection Refused \\(10061 - "
      "127\\.0\\.0\\.1\\) - http://127\\.0\\.0\\.1:[0-9]+/plugin/npvtxact\\.dll\\.ver\\?t=[0-9]+\n";
  // The refused pattern leaves the port open, because the first row's port is not known until the
  // loop makes it.
  const FailureRow rows[] = {
      {"nothing listening", Fault::kNothingListening, refused, "The package host could not be checked: "},
      {"a 404 on the version file", Fault::kVersionMissing,
       "No version from the update server: HTTP::Exception::UnhandledResponse: Not Found \\(404 - "
       "127\\.0\\.0\\.1\\) - "
       "http://[^ ]+\\?t=[0-9]+\n",
       "The package host could not be checked: "},
      {"no url.cert", Fault::kCertMissing, "Version answer: 151\n",
       "The package host could not be checked: HTTP::Exception::UnhandledResponse: Not Found (404 - "
       "127.0.0.1) - " +
           host + "url.cert"},
      {"a url.cert without the host", Fault::kHostNotListed, "Version answer: 151\n",
       "The package host is not trusted: " + host + " was not found in " + host + "url.cert"},
      {"a proxy that is down", Fault::kProxyDown, refused, "The package host could not be checked: "},
      {"a signature that fails", Fault::kBadSignature,
       "The package could not be used: Signature check failed\n",
       "The plug-in could not be downloaded: Signature check failed"},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row must read only its own lines: the first and the proxy row share a pattern, so an
    // old log could satisfy the later one.
    std::filesystem::remove(platform::log_file::Path());
    {
      // The list belongs to the process, and a suffix left in it could let a host pass that this
      // row expects to be refused. The inner scope gives the mutex back before the bootstrap runs.
      cc::MutexGuard guard(TrustedHostsMutex);
      TrustedHostSuffixes.clear();
    }
    // Both live for one row only, so the port is free again when the next row starts a server on
    // it.
    std::unique_ptr<ScriptedServer> server;
    std::optional<testing_support::RefusingPort> refusing;
    if (row.fault == Fault::kNothingListening) {
      refusing.emplace();
    } else {
      // The proxy row gets a working server with good files too, which leaves the proxy as the
      // only thing that can fail.
      CC_START_INTO_OR_SKIP(server, ScriptedServer, Script(row.fault), port_);
    }
    if (row.fault == Fault::kProxyDown) {
      refusing.emplace();
      registry_.SetProxy(1, "127.0.0.1:" + std::to_string(refusing->port()));
    } else {
      // Set explicitly, since the registry outlives the row: the signature row follows the proxy
      // row and would otherwise inherit its dead proxy.
      registry_.SetProxy(0, std::nullopt);
    }
    // Has to stand between the proxy change and the bootstrap, so that the run does not go by
    // settings read for an earlier row.
    platform::registry::ForgetRegistryFileForTesting();
    testing_support::SleepRecorder clock;
    // Only the first row aims at the refusing port. In the proxy row the URL still names the live
    // server, and the refusal comes from the proxy.
    const int port = row.fault == Fault::kNothingListening ? refusing->port() : port_;
    EXPECT_FALSE(RunPluginBootstrap(GetPluginFunctions(), CCString(URL(port).c_str()), nullptr));
    EXPECT_THAT(Log(), ContainsPattern(row.log_line));
    EXPECT_THAT(Log(), HasSubstr("No plug-in loaded"));
    const std::string reason = testing_support::Str(bootstrap_log::LastFailure());
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix: 0 if the reason starts with the row's text, npos if not.
    EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    // The box and the log must tell the same story, so the whole reason, not just the row's
    // prefix, is looked for in the log.
    EXPECT_THAT(Log(), HasSubstr(reason));
  }
}

}  // namespace
