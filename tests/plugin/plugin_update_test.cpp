// The network stages of the bootstrap, in process, against nginx and the
// scripted server on 127.0.0.1 (on free ports, so the version-file and
// package URLs are given explicitly), with files made by the real
// publisher. Waits go to the sleep recorder; the stall runs with a short
// client time-out.

#include "plugin/plugin_update.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_config.h"
#include "plugin/plugin_bootstrap.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/cc_text.h"
#include "tests/support/download_timeout.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/memory_ceiling.h"
#include "tests/support/oracle_tool.h"
#include "tests/support/private_registry.h"
#include "tests/support/refusing_port.h"
#include "tests/support/rename_fault.h"
#include "tests/support/scoped_env.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"
#include "trust/trusted_hosts.h"

namespace {

namespace fs = std::filesystem;
using plugin_testing::CopyFixture;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::Exists;
using testing_support::NginxServer;
using testing_support::ReadFile;
using testing_support::ScopedDownloadTimeout;
using testing_support::ScriptedServer;
using testing_support::Str;

std::string BuiltInPackage() {
  return std::string("http://") + build_config::kUpdateHost + "/plugin/npvtxact.dll.zs";
}

struct Query {
  int version = -1;
  std::string package;
};

Query Ask(const std::string& version_file_url) {
  Query query;
  CCString package;
  QueryPluginVersion(CCString(version_file_url.c_str()), query.version, package);
  query.package = Str(package);
  return query;
}

class PluginVersionQueryTest : public ::testing::Test {
 protected:
  testing_support::PrivateRegistry registry_;  // straight to the test servers
};

std::string Answer(const std::string& body) {
  return "[[{\"text\": " +
         testing_support::JsonText("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body) +
         "}]]";
}

TEST_F(PluginVersionQueryTest, TheAnswerGivesTheVersionAndThePackageURL) {
  struct Row {
    std::string folder;  // the version file's, on the scripted server
    std::string body;
    int version;
    std::string package;  // "" : the built-in package URL; "~" : the version file's folder
  } rows[] = {
      {"a", "153", 153, "~npvtxact.dll.zs"},
      {"b", "153:http://files.example/beta/npvtxact.dll.sig", 153,
       "http://files.example/beta/npvtxact.dll.zs"},
      {"c", "153:http://files.example/beta/npvtxact.dll.zs", 153,
       "http://files.example/beta/npvtxact.dll.zs"},
      {"d", "153:ftp://files.example/beta/npvtxact.dll.zs", 153, ""},
      {"e", "", 0, ""},
  };
  std::string script = "{";
  for (const Row& row : rows)
    script += "\"/" + row.folder + "/npvtxact.dll.ver*\": " + Answer(row.body) + ",";
  script.back() = '}';
  CC_START_OR_SKIP(peer, ScriptedServer, script);
  for (const Row& row : rows) {
    std::string folder = peer->url("/" + row.folder + "/");
    Query query = Ask(folder + "npvtxact.dll.ver");
    EXPECT_EQ(query.version, row.version) << row.body;
    std::string package = row.package.empty() ? BuiltInPackage() : row.package;
    if (package[0] == '~') package = folder + package.substr(1);
    EXPECT_EQ(query.package, package) << row.body;
  }
  // Each asked once, with "?t=" and the time in seconds, as the player.
  auto requests = peer->Requests();
  ASSERT_EQ(requests.size(), std::size(rows));
  const int64_t now = platform::CurrentClock().NowMilliseconds() / 1000;
  for (size_t i = 0; i < requests.size(); ++i) {
    std::string prefix = "GET /" + rows[i].folder + "/npvtxact.dll.ver?t=";
    ASSERT_THAT(requests[i].requestLine, StartsWith(prefix));
    int64_t asked = std::stoll(requests[i].requestLine.substr(prefix.size()));
    EXPECT_LE(now - asked, 60);
    EXPECT_GE(now - asked, 0);
    EXPECT_EQ(requests[i].Header("User-Agent"), "Kestrel Player/1.0.3.154");
  }
}

TEST_F(PluginVersionQueryTest, AVersionFileURLWithAQueryIsAskedAsItIs) {
  CC_START_OR_SKIP(peer, ScriptedServer, "{\"/v/plugin.ver?channel=beta\": " + Answer("160") + "}");
  Query query = Ask(peer->url("/v/plugin.ver?channel=beta"));
  EXPECT_EQ(query.version, 160);
  EXPECT_EQ(query.package, peer->url("/v/npvtxact.dll.zs"));
  EXPECT_THAT(testing_support::ScriptedTargets(*peer), ElementsAre("GET /v/plugin.ver?channel=beta"));
}

// No answer: no version, and the built-in package URL.
TEST_F(PluginVersionQueryTest, AFailedQueryGivesNoVersion) {
  testing_support::RefusingPort refusing;
  Query down = Ask("http://127.0.0.1:" + std::to_string(refusing.port()) + "/plugin/npvtxact.dll.ver");
  EXPECT_EQ(down.version, 0);
  EXPECT_EQ(down.package, BuiltInPackage());

  CC_START_OR_SKIP(peer, ScriptedServer, "{}");
  Query missing = Ask(peer->url("/plugin/npvtxact.dll.ver"));
  EXPECT_EQ(missing.version, 0);
  EXPECT_EQ(missing.package, BuiltInPackage());
  EXPECT_EQ(peer->Requests().size(), 1u);  // a 404 is not retried
}

// The rows whose waits add up to minutes in the program: a 503 on every
// attempt (6 x (2 s + 4 s) inside the client plus 0..5 s between the
// attempts, 51 s) and a stalling peer (18 receive time-outs of 30 s).
TEST_F(PluginVersionQueryTest, ABusyOrStallingServerGivesNoVersionAfterEveryAttempt) {
  CC_START_OR_SKIP(
      peer, ScriptedServer,
      R"({"/busy/npvtxact.dll.ver*": [[{"text": "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}]],
          "/stall/npvtxact.dll.ver*": [[{"stall": 60}]]})");
  {
    testing_support::SleepRecorder sleeps;
    Query busy = Ask(peer->url("/busy/npvtxact.dll.ver"));
    EXPECT_EQ(busy.version, 0);
    EXPECT_EQ(busy.package, BuiltInPackage());
    std::vector<uint32_t> expected;
    for (uint32_t attempt = 0; attempt < 6; ++attempt)
      expected.insert(expected.end(), {2000, 4000, attempt * 1000});
    EXPECT_EQ(sleeps.waits(), expected);
    EXPECT_EQ(peer->Requests().size(), 18u);
  }
  {
    ScopedDownloadTimeout shortened(100);
    testing_support::SleepRecorder sleeps;
    Query stalled = Ask(peer->url("/stall/npvtxact.dll.ver"));
    EXPECT_EQ(stalled.version, 0);
    EXPECT_EQ(stalled.package, BuiltInPackage());
    EXPECT_TRUE(sleeps.waits().empty());
    EXPECT_EQ(peer->Requests().size(), 36u);
  }
}

// The download, with the package folder on nginx made trusted by its
// "url.cert".
class PluginDownloadTest : public plugin_testing::PluginFolders {
 protected:
  void SetUp() override {
    CC_START_INTO_OR_SKIP(nginx_, NginxServer);
    fs::create_directories(Www());
  }
  ~PluginDownloadTest() override {
    cc::MutexGuard guard(TrustedHostsMutex);
    TrustedHostSuffixes.clear();
  }

  std::string Www() const { return nginx_->root() + "/plugin"; }
  std::string PackageURL() const { return nginx_->url("/plugin/npvtxact.dll.zs"); }
  void PublishCert() { make_.Cert({".0.0.1:" + std::to_string(nginx_->port())}, Www() + "/url.cert"); }
  void Publish(const std::string& plugin) {
    PublishCert();
    make_.Pack(plugin, Www() + "/npvtxact.dll.zs");
    make_.Sign(plugin, Www() + "/npvtxact.dll.sig");
  }
  DownloadResult Download(const std::string& installed, int version) {
    return DownloadPlugin(GetPluginFunctions(), nullptr, CCString(installed.c_str()), version,
                          CCString(PackageURL().c_str()));
  }
  std::vector<std::string> Loads() { return fixtures::LoadEvents(dir_.Join("record")); }
  void PublishVersion(const std::string& version) { make_.Version(version, "", Www() + "/npvtxact.dll.ver"); }
  // One run of the bootstrap with the real network stages, from an empty
  // holder.
  bool Run() {
    plugin_testing::EmptyPluginHolder();
    return RunPluginBootstrap(GetPluginFunctions(), CCString(nginx_->url("/plugin/npvtxact.dll.ver").c_str()),
                              nullptr);
  }
  // The plug-in's companions that no run may leave behind.
  void ExpectNoCompanions() {
    for (const std::string& copy : {PerUser(), Beside()}) {
      EXPECT_FALSE(Exists(copy + ".2")) << copy;
      EXPECT_FALSE(Exists(copy + ".tmp")) << copy;
    }
  }
  // How often `request` came after the first `seen` requests, once at least
  // `more` further ones have been logged.
  size_t CountRequests(const std::string& request, size_t seen, size_t more) {
    auto requests = testing_support::NginxRequests(*nginx_, seen + more);
    return static_cast<size_t>(
        std::count(requests.begin() + static_cast<long>(seen), requests.end(), request));
  }

  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  std::unique_ptr<NginxServer> nginx_;
  testing_support::ScopedEnv direct_{{{"http_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}}};
};

// The installed copy is in the per-user folder, which is also the install
// target: the package goes to the ".2" file, the old module is unloaded,
// the ".2" file replaces the old one and the new copy is loaded from there.
TEST_F(PluginDownloadTest, AnOlderCopyInTheTargetIsReplacedThroughTheSideFile) {
  Publish(fixtures::kRecordingPluginV151);
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  ASSERT_TRUE(GetPluginHolder().Load(CCString(PerUser().c_str())));
  EXPECT_EQ(Download(PerUser(), 151), DownloadResult::kLoaded);
  EXPECT_EQ(plugin_calls::Version(), 151);
  EXPECT_EQ(Str(GetPluginHolder().GetPath()), PerUser());
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
  EXPECT_FALSE(Exists(PerUser() + ".2"));
  // The new copy is tried from its ".tmp" file and freed before the old one
  // is released and replaced.
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "load 151 " + PerUser() + ".tmp",
                                   "unload 151 " + PerUser() + ".tmp", "unload 150 " + PerUser(),
                                   "load 151 " + PerUser()));
  EXPECT_FALSE(Exists(PerUser() + ".tmp"));
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 2),
              ElementsAre("GET /plugin/url.cert", "GET /plugin/npvtxact.dll.zs?v=151"));
}

// With nothing loaded there is nothing to release: the new copy is held
// once, and letting go of it unloads it.
TEST_F(PluginDownloadTest, FromNothingTheNewCopyIsHeldOnceAndUnloads) {
  Publish(fixtures::kRecordingPluginV151);
  ASSERT_EQ(ActionDLLHolder::GetUserCount(), 0);
  EXPECT_EQ(Download("", 151), DownloadResult::kLoaded);
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  GetPluginHolder().Release();
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);
  EXPECT_THAT(Loads(), ElementsAre("load 151 " + PerUser() + ".tmp", "unload 151 " + PerUser() + ".tmp",
                                   "load 151 " + PerUser(), "unload 151 " + PerUser()));
}

TEST_F(PluginDownloadTest, AnUntrustedFolderIsNeverAskedForThePackage) {
  make_.Pack(fixtures::kRecordingPluginV151, Www() + "/npvtxact.dll.zs");
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  ASSERT_TRUE(GetPluginHolder().Load(CCString(PerUser().c_str())));
  EXPECT_EQ(Download(PerUser(), 151), DownloadResult::kFailed);
  EXPECT_EQ(plugin_calls::Version(), 150);  // the old copy stays in use
  EXPECT_FALSE(Exists(PerUser() + ".2"));
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 1), ElementsAre("GET /plugin/url.cert"));
}

// A package URL without any "/" cannot name a folder: the download fails
// before anything is asked.
TEST_F(PluginDownloadTest, APackageURLWithoutASlashFails) {
  EXPECT_EQ(DownloadPlugin(GetPluginFunctions(), nullptr, CCString(), 151, CCString("npvtxact.dll.zs")),
            DownloadResult::kFailed);
  EXPECT_TRUE(testing_support::NginxRequests(*nginx_).empty());
}

// The unpacked plug-in is written whole or not at all: with the disk full
// after 300 000 bytes, a package that unpacks to more (the plug-in with
// padding after it, which loads all the same) leaves no partial file, and
// the ".sig" fallback (the plain plug-in, small enough) is installed.
TEST_F(PluginDownloadTest, AShortWriteOfTheUnpackedPluginFallsBackToTheSigFile) {
  std::string padded = ReadFile(fixtures::kRecordingPluginV151) + std::string(600000, '\0');
  testing_support::WriteFile(dir_.Join("padded.dll"), padded);
  PublishCert();
  make_.Pack(dir_.Join("padded.dll"), Www() + "/npvtxact.dll.zs");
  make_.Sign(fixtures::kRecordingPluginV151, Www() + "/npvtxact.dll.sig");

  for (bool full_disk : {true, false}) {
    fs::remove(PerUser());
    fs::remove(dir_.Join("record"));
    size_t seen = testing_support::NginxRequests(*nginx_).size();
    int code =
        testing_support::RunWithFileSizeLimit(full_disk ? 300000 : testing_support::kNoFileSizeLimit, [&] {
          DownloadResult result = Download("", 151);
          return result == DownloadResult::kLoaded && plugin_calls::Version() == 151 ? 0 : 1;
        });
    EXPECT_EQ(code, 0) << full_disk;
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()),
                                           full_disk ? ReadFile(fixtures::kRecordingPluginV151) : padded));
    EXPECT_FALSE(Exists(PerUser() + ".tmp"));
    EXPECT_THAT(Loads(), ElementsAre("load 151 " + PerUser() + ".tmp", "unload 151 " + PerUser() + ".tmp",
                                     "load 151 " + PerUser()));  // _exit: no unload
    // Each child reads url.cert afresh (the parent's set never learnt it).
    auto requests = testing_support::NginxRequests(*nginx_, seen + (full_disk ? 3 : 2));
    std::vector<std::string> asked(requests.begin() + static_cast<long>(seen), requests.end());
    if (full_disk) {
      EXPECT_THAT(asked, ElementsAre("GET /plugin/url.cert", "GET /plugin/npvtxact.dll.zs?v=151",
                                     "GET /plugin/npvtxact.dll.sig?v=151"));
    } else {
      EXPECT_THAT(asked, ElementsAre("GET /plugin/url.cert", "GET /plugin/npvtxact.dll.zs?v=151"));
    }
  }
}

// The unpacked plug-in is capped at the largest plug-in size: a package that
// unpacks to one byte more (the plug-in padded with zeros, which would load
// all the same) fails like a bad package, and the ".sig" file is installed.
TEST_F(PluginDownloadTest, APackageUnpackingPastTheLargestPluginFallsBackToTheSigFile) {
  PublishCert();
  const std::string lzma = dir_.Join("padded.lzma");
  // The zeros as a file that grows (sparse where it can be): the tool reads
  // it itself rather than through its standard input.
  const std::string padded = dir_.Join("padded.dll");
  fs::copy_file(fixtures::kRecordingPluginV151, padded);
  fs::resize_file(padded, static_cast<uintmax_t>(build_config::kMaxPluginSize) + 1);
  testing_support::ToolRun packed =
      testing_support::RunOracleTool("xz", {"--format=lzma", "-0", "-c", padded}, "", 120);
  ASSERT_EQ(packed.exit_code, 0) << packed.error;
  fs::remove(padded);
  testing_support::WriteFile(lzma, packed.output);
  make_.Sign(lzma, Www() + "/npvtxact.dll.zs");  // a package is a signed LZMA-alone file
  make_.Sign(fixtures::kRecordingPluginV151, Www() + "/npvtxact.dll.sig");
  EXPECT_EQ(Download("", 151), DownloadResult::kLoaded);
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 3),
              ElementsAre("GET /plugin/url.cert", "GET /plugin/npvtxact.dll.zs?v=151",
                          "GET /plugin/npvtxact.dll.sig?v=151"));
}

// A package that is signed but does not decode (cut before its end
// marker, a bad properties byte, no LZMA at all) leaves no ".tmp" file of
// its partial output: the ".sig" fallback is installed in its place.
TEST_F(PluginDownloadTest, APackageThatDoesNotDecodeFallsBackToTheSigFile) {
  PublishCert();
  make_.Sign(fixtures::kRecordingPluginV151, Www() + "/npvtxact.dll.sig");
  testing_support::ToolRun packed =
      testing_support::RunOracleTool("xz", {"--format=lzma", "-6", "-c", fixtures::kRecordingPluginV151});
  ASSERT_EQ(packed.exit_code, 0) << packed.error;
  const std::string stream = packed.output;
  struct Case {
    const char* name;
    std::string payload;
  };
  const Case cases[] = {
      {"cut short", stream.substr(0, stream.size() - 200)},
      {"properties byte 225", std::string(1, '\xE1') + stream.substr(1)},
      {"the plug-in itself", ReadFile(fixtures::kRecordingPluginV151)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    plugin_testing::EmptyPluginHolder();  // a loaded library's file cannot be removed on Windows
    fs::remove(PerUser());
    testing_support::WriteFile(dir_.Join("bad.lzma"), row.payload);
    make_.Sign(dir_.Join("bad.lzma"), Www() + "/npvtxact.dll.zs");
    size_t seen = testing_support::NginxRequests(*nginx_).size();
    EXPECT_EQ(Download("", 151), DownloadResult::kLoaded);
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
    ExpectNoCompanions();
    EXPECT_EQ(CountRequests("GET /plugin/npvtxact.dll.sig?v=151", seen, 2), 1u);
  }
}

// The package on its way from the socket to the file is never copied whole,
// nor is the unpacked plug-in held in memory: the update of an
// incompressible 8 MiB plug-in stays within its package, the decoder's
// window and a margin, where one more copy of either would pass.
TEST_F(PluginDownloadTest, ALargePackageIsUnpackedWithoutAWholeCopy) {
  constexpr size_t kPadding = 8 << 20;
  std::string padded = ReadFile(fixtures::kRecordingPluginV151);
  padded.reserve(padded.size() + kPadding);
  uint32_t noise = 12345;
  for (size_t i = 0; i < kPadding; ++i) {
    noise = noise * 1103515245u + 12345u;
    padded.push_back(static_cast<char>(noise >> 24));
  }
  testing_support::WriteFile(dir_.Join("padded.dll"), padded);
  PublishCert();
  const std::string lzma = dir_.Join("padded.lzma");
  testing_support::ToolRun packed =
      testing_support::RunOracleTool("xz", {"--format=lzma", "-0", "-c", dir_.Join("padded.dll")});
  ASSERT_EQ(packed.exit_code, 0) << packed.error;
  testing_support::WriteFile(lzma, packed.output);
  packed = {};
  make_.Sign(lzma, Www() + "/npvtxact.dll.zs");
  padded.clear();
  padded.shrink_to_fit();
  // The package (8 MiB and a little) + 4 MiB: the socket's buffer is 1 MiB,
  // the window of -0 256 KiB, the decoder's working buffer 256 KiB.
  const uint64_t ceiling = fs::file_size(lzma) + (4 << 20);
  int code = testing_support::RunWithMemoryCeiling(ceiling, [&] {
    return Download("", 151) == DownloadResult::kLoaded && plugin_calls::Version() == 151 ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << (code == testing_support::kOverCeiling ? "memory ceiling passed" : "");
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(dir_.Join("padded.dll"))));
  ExpectNoCompanions();
}

// A run cut off while it writes the new copy beside the loaded one (killed
// by SIGXFSZ past 300 000 bytes) leaves no ".2" file: the next run would
// otherwise delete the working copy and move the partial one over it.
TEST_F(PluginDownloadTest, ARunKilledMidWriteLeavesTheWorkingCopyAndNoSideFile) {
  std::string padded = ReadFile(fixtures::kRecordingPluginV151) + std::string(600000, '\0');
  testing_support::WriteFile(dir_.Join("padded.dll"), padded);
  PublishCert();
  make_.Pack(dir_.Join("padded.dll"), Www() + "/npvtxact.dll.zs");
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  ASSERT_TRUE(GetPluginHolder().Load(CCString(PerUser().c_str())));

  ASSERT_TRUE(testing_support::KilledPastFileSizeLimit(300000, [&] { Download(PerUser(), 151); }));
  EXPECT_FALSE(Exists(PerUser() + ".2"));
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV150)));
  EXPECT_EQ(plugin_calls::Version(), 150);
}

// The version answer is not signed: an old, validly signed package offered
// under a higher answer is fetched and refused, and the newer copy stays in
// place and in use, this run and the next. Rows: the installed copy in the
// install target or beside the program, and the package or only the ".sig"
// file on the server.
TEST_F(PluginDownloadTest, AnOldPackageUnderAHigherAnswerLeavesTheNewerCopyInUse) {
  PublishCert();
  PublishVersion("152");
  make_.Sign(fixtures::kRecordingPluginV150, Www() + "/npvtxact.dll.sig");
  const struct {
    bool beside;
    bool package;
  } rows[] = {{false, true}, {true, true}, {false, false}};
  for (const auto& row : rows) {
    const std::string label =
        std::string(row.beside ? "beside" : "per-user") + (row.package ? " zs" : " sig");
    plugin_testing::EmptyPluginHolder();  // a loaded library's file cannot be removed on Windows
    fs::remove(Beside());
    fs::remove(PerUser());
    fs::remove(Www() + "/npvtxact.dll.zs");
    if (row.package) make_.Pack(fixtures::kRecordingPluginV150, Www() + "/npvtxact.dll.zs");
    const std::string installed = row.beside ? Beside() : PerUser();
    CopyFixture(fixtures::kRecordingPluginV151, installed);
    const size_t seen = testing_support::NginxRequests(*nginx_).size();
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(Run()) << label;
      EXPECT_EQ(plugin_calls::Version(), 151) << label;
      EXPECT_EQ(Str(GetPluginHolder().GetPath()), installed) << label;
    }
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(installed), ReadFile(fixtures::kRecordingPluginV151)))
        << label;
    if (row.beside) {
      EXPECT_FALSE(Exists(PerUser())) << label;
    }
    ExpectNoCompanions();
    const std::string asked =
        row.package ? "GET /plugin/npvtxact.dll.zs?v=152" : "GET /plugin/npvtxact.dll.sig?v=152";
    EXPECT_EQ(CountRequests(asked, seen, 4), 2u) << label;
  }
}

// With nothing usable installed there is nothing to protect: a download that
// loads is used whatever its version.
TEST_F(PluginDownloadTest, AFirstInstallTakesAnyLoadableVersion) {
  Publish(fixtures::kRecordingPluginV83);
  PublishVersion("152");
  for (const char* installed : {static_cast<const char*>(nullptr), fixtures::kNotALibraryPlugin}) {
    plugin_testing::EmptyPluginHolder();  // a loaded library's file cannot be removed on Windows
    fs::remove(PerUser());
    if (installed) CopyFixture(installed, PerUser());
    EXPECT_TRUE(Run());
    EXPECT_EQ(plugin_calls::Version(), 83);
    EXPECT_EQ(Str(GetPluginHolder().GetPath()), PerUser());
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV83)));
    ExpectNoCompanions();
  }
}

// One key signs both kinds of file, so a ".sig" file served for the ".zs"
// request, or a package served for the ".sig" request, verifies too. Neither
// is a plug-in that loads: it fails its check, never reaches the working copy
// or a ".2" file, and the working copy stays in use, this run and the next.
TEST_F(PluginDownloadTest, SignedFilesInTheWrongRoleNeverTouchTheWorkingCopy) {
  PublishCert();
  PublishVersion("151");
  const std::string package = dir_.Join("package.zs"), plain = dir_.Join("plain.sig");
  make_.Pack(fixtures::kRecordingPluginV151, package);
  make_.Sign(fixtures::kRecordingPluginV151, plain);
  const struct {
    std::string zs;   // served for the ".zs" request; "" : none
    std::string sig;  // served for the ".sig" request
    bool beside;      // the working copy beside the program, else in the install target
  } rows[] = {{plain, package, false}, {plain, package, true}, {"", package, false}};
  for (const auto& row : rows) {
    const std::string label = row.zs + " | " + row.sig + (row.beside ? " beside" : "");
    plugin_testing::EmptyPluginHolder();  // a loaded library's file cannot be removed on Windows
    for (const std::string& file :
         {Beside(), PerUser(), Www() + "/npvtxact.dll.zs", Www() + "/npvtxact.dll.sig"})
      fs::remove(file);
    if (!row.zs.empty()) fs::copy_file(row.zs, Www() + "/npvtxact.dll.zs");
    fs::copy_file(row.sig, Www() + "/npvtxact.dll.sig");
    const std::string installed = row.beside ? Beside() : PerUser();
    CopyFixture(fixtures::kRecordingPluginV150, installed);
    const size_t seen = testing_support::NginxRequests(*nginx_).size();
    for (int run = 0; run < 2; ++run) {
      EXPECT_TRUE(Run()) << label;
      EXPECT_EQ(plugin_calls::Version(), 150) << label;
      EXPECT_EQ(Str(GetPluginHolder().GetPath()), installed) << label;
    }
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(installed), ReadFile(fixtures::kRecordingPluginV150)))
        << label;
    if (row.beside) {
      EXPECT_FALSE(Exists(PerUser())) << label;
    }
    ExpectNoCompanions();
    EXPECT_EQ(CountRequests("GET /plugin/npvtxact.dll.sig?v=151", seen, 6), 2u) << label;
  }
}

// A run killed at the moment its checked copy is to be put in place leaves
// the working copy and no ".2" file; the next run installs the update.
TEST_F(PluginDownloadTest, ARunKilledAtTheRenameKeepsTheWorkingCopy) {
  Publish(fixtures::kRecordingPluginV151);
  PublishVersion("151");
  CopyFixture(fixtures::kRecordingPluginV150, PerUser());
  int code =
      testing_support::RunWithRenameFault(testing_support::RenameFault::kKill, [&] { return Run() ? 0 : 1; });
  if (code == testing_support::kRenameFaultUnavailable) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(code, testing_support::kKilledAtRename);
  EXPECT_FALSE(Exists(PerUser() + ".2"));
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV150)));

  EXPECT_TRUE(Run());
  EXPECT_EQ(plugin_calls::Version(), 151);
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
  ExpectNoCompanions();
}

}  // namespace
