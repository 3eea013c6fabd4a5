// A hostile or broken update server, one table of scripted answers. Each row
// replaces one file of a good update (version file, url.cert, or both the
// package and its ".sig" fallback) with its answer and runs, in a child
// under a memory ceiling:
//   1. the stage's own fetch, which must end in the row's refusal;
//   2. the real bootstrap with v150 installed, which must go on with v150.
// Waits go to the sleep recorder, and time is measured on its clock; the
// low-speed window and the deadline are shortened so the slow rows finish
// in seconds.
//
// A new row needs only its answer and the refusal it must meet. Rows whose
// files are each valid on their own (signed files in the wrong role, an old
// signed package, a package URL whose host is no plain host) are refused
// only by the bootstrap, which must still go on with v150.

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_config.h"
#include "net/http/http_get_string.h"
#include "net/socket/network_deadline.h"
#include "plugin/plugin_bootstrap.h"
#include "plugin/plugin_update.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/cc_text.h"
#include "tests/support/download_timeout.h"
#include "tests/support/memory_ceiling.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"
#include "trust/fetch_url.h"
#include "trust/signing_keys.h"
#include "trust/trusted_hosts.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::DripStep;
using testing_support::ReadFile;
using testing_support::RepeatStep;
using testing_support::ScriptedServer;
using testing_support::StallStep;
using testing_support::TextStep;

constexpr int64_t kDeadlineMs = 3000;    // for each of the two runs of a row
constexpr int64_t kSlackMs = 1000;       // what may follow the last cut wait
constexpr int32_t kWindowMs = 300;       // the low-speed window
constexpr uint64_t kCeiling = 64 << 20;  // far below any announced size

// The file a row's answer replaces.
enum class Stage { kVersionFile, kCert, kPackage };

struct HostileRow {
  const char* name;
  Stage stage;
  std::vector<std::string> answer;  // scripted steps; none: the good file
  std::string refusal;              // in the error text of the stage's fetch; empty: not asked
  int requests;                     // of that file by the fetch; 0: not checked
  // Whole files served in place of the good ones (target, content).
  std::vector<std::pair<std::string, std::string>> served = {};
  bool package_never_asked = false;  // the package's host must never be reached
};

std::string Limit(int64_t bytes) { return std::to_string(bytes) + " bytes"; }

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
const std::string kChunk = "1000\r\n" + std::string(4096, 'z') + "\r\n";
const std::string kTimeLimit = cc::kDeadlinePassed;

std::vector<HostileRow> Rows() {
  const std::string package_limit = Limit(build_config::kMaxPluginSize);
  return {
      {"endless header lines",
       Stage::kVersionFile,
       {TextStep(kOk), RepeatStep("X-Filler: 0123456789\r\n", 100000)},
       "Response head longer than 1000 lines",
       1},
      {"endless folded header",
       Stage::kVersionFile,
       {TextStep(kOk + "X-Folded: a\r\n"), RepeatStep(" " + std::string(1000, 'b') + "\r\n", 100000)},
       "Response head longer than 262144 bytes",
       1},
      {"a header line without end",
       Stage::kCert,
       {TextStep(kOk + "X-Long: "), RepeatStep(std::string(4096, 'c'), 1024)},
       "Response head longer than 262144 bytes",
       1},
      {"endless trailers",
       Stage::kPackage,
       {TextStep(kChunked + "0\r\n"), RepeatStep("X-Trailer: t\r\n", 100000)},
       "Response head longer than 1000 lines",
       1},
      {"a long chunk-size line",
       Stage::kVersionFile,
       {TextStep(kChunked + "3;" + std::string(8000, 'x') + "\r\n151\r\n0\r\n\r\n")},
       "Chunk line longer than 4096 bytes",
       1},
      {"huge version file",
       Stage::kVersionFile,
       {TextStep(kOk + "Content-Length: 2147483647\r\n\r\n"), RepeatStep(std::string(65536, '1'), 128)},
       "Body of 2147483647 bytes longer than " + Limit(kVersionFileLimit),
       1},
      {"huge package",
       Stage::kPackage,
       {TextStep(kOk + "Content-Length: 2147483647\r\n\r\n"), RepeatStep(std::string(65536, 'p'), 128)},
       "Body of 2147483647 bytes longer than " + package_limit,
       1},
      {"endless chunked version file",
       Stage::kVersionFile,
       {TextStep(kChunked), RepeatStep(kChunk, 100000)},
       "Body longer than " + Limit(kVersionFileLimit),
       1},
      {"endless chunked url.cert",
       Stage::kCert,
       {TextStep(kChunked), RepeatStep(kChunk, 100000)},
       "Body longer than " + Limit(kURLCertLimit),
       1},
      // Read into 32 bits, 4294967306 would be 10.
      {"wrapping Content-Length",
       Stage::kVersionFile,
       {TextStep(kOk + "Content-Length: 4294967306\r\n\r\n151")},
       "Content-Length too large: 4294967306",
       0},
      // Read into 32 bits: bytes 0-2/3, which "151" would fit.
      {"wrapping Content-Range",
       Stage::kVersionFile,
       {TextStep(kOk + "Content-Range: bytes 0-4294967298/4294967299\r\nContent-Length: 3\r\n\r\n151")},
       "Content-Range too large: bytes 0-4294967298/4294967299",
       0},
      {"slow drip",
       Stage::kVersionFile,
       {DripStep(kOk + "X-Slow: " + std::string(2000, 'd'), 0.05)},
       kTimeLimit,
       0},
      {"silent peer", Stage::kPackage, {StallStep(30)}, kTimeLimit, 0},
  };
}

std::string Ok(const std::string& body) {
  return "[[" + TextStep(kOk + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body) + "]]";
}

std::vector<std::string> Targets(Stage stage) {
  switch (stage) {
    case Stage::kVersionFile:
      return {"/plugin/npvtxact.dll.ver*"};
    case Stage::kCert:
      return {"/plugin/url.cert"};
    case Stage::kPackage:
      return {"/plugin/npvtxact.dll.zs*", "/plugin/npvtxact.dll.sig*"};
  }
  return {};
}

void ForgetTrustedHosts() {
  cc::MutexGuard guard(TrustedHostsMutex);
  TrustedHostSuffixes.clear();
}

class HostileServerTest : public plugin_testing::PluginFolders {
 protected:
  void SetUp() override {
    port_ = testing_support::FreeLoopbackPort();
    make_.Version("151", "", dir_.Join("ver"));
    make_.Cert({".0.0.1:" + std::to_string(port_)}, dir_.Join("url.cert"));
    make_.Pack(fixtures::kRecordingPluginV151, dir_.Join("zs"));
    make_.Sign(fixtures::kRecordingPluginV151, dir_.Join("sig"));
    make_.Pack(fixtures::kRecordingPluginV120, dir_.Join("old.zs"));
    make_.Sign(fixtures::kRecordingPluginV120, dir_.Join("old.sig"));
    make_.Cert({".veltrane.example:" + std::to_string(port_)}, dir_.Join("example.cert"));
    make_.Cert({".1:" + std::to_string(port_)}, dir_.Join("short.cert"));
  }

  // The rows of files that are each valid alone: what refuses them is the
  // download's own check or the strict host of the package URL.
  std::vector<HostileRow> BootstrapRows() {
    const std::string port = std::to_string(port_);
    const std::string ver = "/plugin/npvtxact.dll.ver*", cert = "/plugin/url.cert";
    const std::string zs = "/plugin/npvtxact.dll.zs*", sig = "/plugin/npvtxact.dll.sig*";
    // Each host ends, as text, with a suffix that the served url.cert trusts,
    // but names no host of its own; a lenient parse connects to 127.0.0.1.
    auto elsewhere = [&](const char* name, const std::string& host, const std::string& served_cert) {
      return HostileRow{name,
                        Stage::kVersionFile,
                        {},
                        "",
                        0,
                        {{ver, "151:http://" + host + ":" + port + "/plugin/npvtxact.dll.zs"},
                         {cert, ReadFile(dir_.Join(served_cert))}},
                        true};
    };
    return {
        {"signed files in the wrong role",
         Stage::kPackage,
         {},
         "",
         0,
         {{zs, ReadFile(dir_.Join("sig"))}, {sig, ReadFile(dir_.Join("zs"))}}},
        {"an old signed package under a higher version",
         Stage::kPackage,
         {},
         "",
         0,
         {{zs, ReadFile(dir_.Join("old.zs"))}, {sig, ReadFile(dir_.Join("old.sig"))}}},
        elsewhere("a host with a TAB", "127.0.0.1\t.veltrane.example", "example.cert"),
        elsewhere("a host with a control byte", "127.0.0.1\x01.veltrane.example", "example.cert"),
        elsewhere("a hexadecimal address part", "0x7f.0.0.1", "url.cert"),
        elsewhere("an octal address part", "0177.0.0.1", "url.cert"),
        elsewhere("a short address form", "127.1", "short.cert"),
    };
  }

  // A good update, then the row's files and answer (the later key wins).
  std::string Script(const HostileRow& row) {
    std::string script = "{\"/plugin/npvtxact.dll.ver*\": " + Ok(ReadFile(dir_.Join("ver"))) +
                         ", \"/plugin/url.cert\": " + Ok(ReadFile(dir_.Join("url.cert"))) +
                         ", \"/plugin/npvtxact.dll.zs*\": " + Ok(ReadFile(dir_.Join("zs"))) +
                         ", \"/plugin/npvtxact.dll.sig*\": " + Ok(ReadFile(dir_.Join("sig")));
    for (const auto& [target, content] : row.served)
      script += ", " + testing_support::JsonText(target) + ": " + Ok(content);
    std::string answer;
    for (const std::string& step : row.answer) answer += (answer.empty() ? "" : ", ") + step;
    if (!answer.empty()) {
      for (const std::string& target : Targets(row.stage))
        script += ", " + testing_support::JsonText(target) + ": [[" + answer + "]]";
    }
    return script + "}";
  }

  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/plugin/" + path;
  }

  // The error text of the fetch that the stage makes of the row's file.
  std::string StageError(Stage stage) {
    CCString error;
    switch (stage) {
      case Stage::kVersionFile: {
        cc::HTTPClient client;  // as the version query makes it
        PrepareDownloadClient(client);
        client.bodyLimit = kVersionFileLimit;
        CCString body;
        cc::HTTPGetString(&error, client, body, CCString(URL("npvtxact.dll.ver").c_str()), nullptr, 5);
        break;
      }
      case Stage::kCert:
        CheckTrustedURL(CCString(URL("").c_str()), CCString(URL("").c_str()), CCString(), &error);
        break;
      case Stage::kPackage:
        FetchURL(CCString(URL("npvtxact.dll.zs?v=151").c_str()), &error, &PackageSigningKey, 5, nullptr,
                 nullptr, nullptr);
        break;
    }
    return testing_support::Str(error);
  }

  // Failures recorded so far in this test (a child starts with its parent's).
  static int Failures() {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
      failures += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failures;
  }

  // In the child: gtest failures are printed there; the exit code tells.
  int Check(const HostileRow& row, const ScriptedServer& server) {
    const int failures = Failures();
    testing_support::SleepRecorder clock;
    testing_support::ScopedLowSpeedWindow window(kWindowMs);
    ForgetTrustedHosts();
    if (!row.refusal.empty()) {
      cc::NetworkDeadline limit(kDeadlineMs);
      EXPECT_THAT(StageError(row.stage), HasSubstr(row.refusal));
    }
    EXPECT_LE(clock.ElapsedMilliseconds(), kDeadlineMs + kSlackMs);
    if (row.requests > 0) {
      const std::string file = Targets(row.stage).front().substr(0, Targets(row.stage).front().find('*'));
      int asked = 0;
      for (const std::string& request : testing_support::ScriptedTargets(server))
        asked += request.find("GET " + file) == 0 ? 1 : 0;
      EXPECT_EQ(asked, row.requests) << "the refusal was retried";
    }

    ForgetTrustedHosts();
    const int64_t begun = clock.ElapsedMilliseconds();
    {
      cc::NetworkDeadline limit(kDeadlineMs);
      RunPluginBootstrap(GetPluginFunctions(), CCString(URL("npvtxact.dll.ver").c_str()), nullptr);
    }
    EXPECT_LE(clock.ElapsedMilliseconds() - begun, kDeadlineMs + kSlackMs);
    EXPECT_TRUE(GetPluginHolder().IsLoaded());
    if (GetPluginHolder().IsLoaded()) {
      EXPECT_EQ(plugin_calls::Version(), 150);
      EXPECT_EQ(testing_support::Str(GetPluginHolder().GetPath()), PerUser());
    }
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV150)));
    EXPECT_FALSE(fs::exists(PerUser() + ".2"));
    EXPECT_FALSE(fs::exists(PerUser() + ".tmp"));
    if (row.package_never_asked) {
      for (const std::string& request : testing_support::ScriptedTargets(server)) {
        EXPECT_EQ(request.find("GET /plugin/npvtxact.dll.zs"), std::string::npos) << request;
        EXPECT_EQ(request.find("GET /plugin/npvtxact.dll.sig"), std::string::npos) << request;
      }
    }
    return Failures() > failures ? 1 : 0;
  }

  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  testing_support::ScopedEnv direct_{{{"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}}};
  int port_ = 0;
};

TEST_F(HostileServerTest, EveryRowIsRefusedAndTheInstalledCopyStaysInUse) {
  std::cout << "memory ceiling kept by "
            << (testing_support::MemoryCeilingBySanitizer() ? "the sanitizer's allocator hooks" : "RLIMIT_AS")
            << "\n";
  std::vector<HostileRow> rows = Rows();
  for (HostileRow& row : BootstrapRows()) rows.push_back(std::move(row));
  for (const HostileRow& row : rows) {
    SCOPED_TRACE(row.name);
    CC_START_OR_SKIP(server, ScriptedServer, Script(row), port_);
    for (const char* left : {"", ".2", ".tmp"}) fs::remove(PerUser() + left);  // a failed row's
    plugin_testing::CopyFixture(fixtures::kRecordingPluginV150, PerUser());
    int code = testing_support::RunWithMemoryCeiling(kCeiling, [&] { return Check(row, *server); });
    EXPECT_EQ(code, 0) << row.name
                       << (code == testing_support::kOverCeiling ? ": memory ceiling passed" : "");
  }
}

// The bootstrap arms the build's deadline for its network stages, and only
// for them.
class DeadlineProbe final : public PluginUpdateStages {
 public:
  void QueryVersion(const CCString&, int& required_version, CCString& package_url) override {
    left_at_query = cc::NetworkDeadline::MillisecondsLeft();
    required_version = 0;
    package_url = CCString();
  }
  DownloadResult Download(PluginFunctionTable&, platform::library::Module, const CCString&, int,
                          const CCString&) override {
    return DownloadResult::kFailed;
  }
  int64_t left_at_query = -2;

 private:
  platform::ScopedOverride<PluginUpdateStages> use_{*this};
};

TEST_F(HostileServerTest, TheBootstrapArmsTheBuildsDeadline) {
  testing_support::SleepRecorder clock;
  DeadlineProbe probe;
  RunPluginBootstrap(GetPluginFunctions(), CCString(), nullptr);
  const int64_t length = int64_t{build_config::kUpdateDeadlineSeconds} * 1000;
  EXPECT_LE(probe.left_at_query, length);
  EXPECT_GE(probe.left_at_query, length - 1000);
  EXPECT_FALSE(cc::NetworkDeadline::IsArmed());
}

}  // namespace
