// The real updater and uninstaller against an update server at the
// built-in host, 127.0.0.1:8642: nginx serving files made by the real
// publisher with the development keys, or the scripted server for faults.
// Every test here holds the CTest lock "update_host_8642". Each checks the
// files left on disk, what the recording plug-in received and the exit
// code. The folders are those of program_folders.h, with a link
// <dir>/game/updater and the served files in <dir>/www/.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/program_folders.h"
#include "tests/driver/program_runner.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/start_or_skip.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using driver_testing::RunResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::Exists;
using testing_support::NginxServer;
using testing_support::ReadFile;
using testing_support::SameBytes;
using testing_support::ScriptedServer;

constexpr int kUpdatePort = 8642;
const std::string kScriptedServer = std::string(CC_SOURCE_DIR) + "/tests/support/scripted_server.py";

// As in a real home there is a data folder, but no "Veltrane" in it: the
// program makes that.
class UpdateProgramTest : public driver_testing::ProgramFolders {
 protected:
  UpdateProgramTest() {
    fs::create_directories(dir_.Join("www/plugin"));
    LinkProgram("updater");
  }

  std::string Www(const std::string& name) const { return www_ + "/" + name; }

  // Installs into the per-user folder.
  void Install(const char* fixture) { ProgramFolders::Install(fixture, PerUser()); }

  // Publishes a plug-in in www/<folder>/ as the maker does: version file,
  // package, plain signed file and a url.cert that trusts the update host.
  void Publish(const char* plugin, const std::string& version, const std::string& folder = "plugin") {
    fs::create_directories(Www(folder));
    if (!version.empty()) make_.Version(version, "", Www(folder + "/npvtxact.dll.ver"));
    make_.Pack(plugin, Www(folder + "/npvtxact.dll.zs"));
    make_.Sign(plugin, Www(folder + "/npvtxact.dll.sig"));
    make_.Cert({".0.0.1:8642"}, Www(folder + "/url.cert"));
  }

  // Serves www/ at the built-in update host.
  void Serve() {
    CC_START_INTO_OR_SKIP(nginx_, NginxServer, kUpdatePort);
    // The published files move into nginx's root, and what is published
    // from here on goes there too (a moved folder, not a link: Wine makes
    // no symbolic links).
    fs::remove_all(nginx_->root());
    fs::rename(www_, nginx_->root());
    www_ = nginx_->root();
  }

  // The updater (update mode, no question) or the uninstaller answering y.
  RunResult Run(bool uninstall = false) {
    if (uninstall) return ProgramFolders::Run({Sky()}, "y\n");
    return ProgramFolders::Run({Sky()}, "", dir_.Join("game/updater"));
  }

  // "load 150 <path>" / "unload ..." lines of the record.
  std::vector<std::string> Loads() {
    std::vector<std::string> events;
    for (const auto& entry : fixtures::ReadPluginRecord(Record()))
      if (entry.event == "load" || entry.event == "unload")
        events.push_back(entry.event + " " + entry.Get("version") + " " + entry.Get("path"));
    return events;
  }
  // The calls the plug-in received, as the record has them.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& entry : fixtures::ReadPluginCalls(Record())) {
      std::string call = entry.event;
      if (entry.Has("result") && entry.event == "PLG_Version") call += "=" + entry.Get("result");
      if (entry.Has("game")) call += " " + entry.Get("game");
      calls.push_back(call);
    }
    return calls;
  }
  // The program's own PLG_Version call, the one before PLG_GetProductName.
  std::string VersionInUse() {
    std::vector<std::string> calls = Calls();
    return calls.size() >= 4 ? calls[calls.size() - 4] : std::string();
  }

  // The requests nginx answered, with the version query's time as "T";
  // `at_least` waits for the log.
  std::vector<std::string> Requests(size_t at_least) {
    std::vector<std::string> requests;
    for (std::string request : testing_support::NginxRequests(*nginx_, at_least)) {
      size_t t = request.find("?t=");
      if (t != std::string::npos) request.replace(t + 3, std::string::npos, "T");
      requests.push_back(request);
    }
    return requests;
  }

  // Nothing but the plug-in itself is left in the per-user folder (where
  // the log lives too on Windows).
  std::vector<std::string> PerUserFolder() {
    std::vector<std::string> names;
    if (!fs::exists(dir_.Join("data/Veltrane"))) return names;
    for (const auto& entry : fs::directory_iterator(dir_.Join("data/Veltrane")))
      if (std::error_code no_log; !fs::equivalent(entry.path(), LogFile(), no_log))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  std::unique_ptr<NginxServer> nginx_;
  std::string www_ = dir_.Join("www");
};

const std::string kVer = "GET /plugin/npvtxact.dll.ver?t=T";
const std::string kCert = "GET /plugin/url.cert";

TEST_F(UpdateProgramTest, NothingInstalledThePackageIsDownloadedInstalledAndCalled) {
  Publish(fixtures::kRecordingPluginV150, "150");
  Serve();
  RunResult result = Run(/*uninstall=*/true);
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV150)));
  EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));
  // The new copy is tried from its ".tmp" file before it is installed.
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser() + ".tmp", "unload 150 " + PerUser() + ".tmp",
                                   "load 150 " + PerUser(), "unload 150 " + PerUser()));
  // The bootstrap asks the new copy's version once, while it checks it.
  EXPECT_THAT(Calls(), ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_GetProductName " + Sky(),
                                   "PLG_Uninstall2 " + Sky(), "return"));
  EXPECT_THAT(Requests(3), ElementsAre(kVer, kCert, "GET /plugin/npvtxact.dll.zs?v=150"));
}

// "Veltrane" is made without its parents: with no $XDG_DATA_HOME folder
// there is no per-user folder, and the new copy goes beside the program.
TEST_F(UpdateProgramTest, WithoutADataFolderTheCopyIsInstalledBesideTheProgram) {
  fs::remove_all(dir_.Join("data"));
  Publish(fixtures::kRecordingPluginV150, "150");
  Serve();
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(SameBytes(ReadFile(Beside()), ReadFile(fixtures::kRecordingPluginV150)));
  EXPECT_FALSE(Exists(dir_.Join("data")));
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + Beside() + ".tmp", "unload 150 " + Beside() + ".tmp",
                                   "load 150 " + Beside(), "unload 150 " + Beside()));
  EXPECT_THAT(Requests(3), ElementsAre(kVer, kCert, "GET /plugin/npvtxact.dll.zs?v=150"));
}

TEST_F(UpdateProgramTest, AnOlderCopyIsReplacedThroughTheSideFileAndTheNewOneLoaded) {
  Install(fixtures::kRecordingPluginV150);
  Publish(fixtures::kRecordingPluginV151, "151");
  Serve();
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
  EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));  // the ".2" file was moved into place
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "load 151 " + PerUser() + ".tmp",
                                   "unload 151 " + PerUser() + ".tmp", "unload 150 " + PerUser(),
                                   "load 151 " + PerUser(), "unload 151 " + PerUser()));
  // The old copy's version, asked again for the check, and the new one's.
  EXPECT_THAT(Calls(), ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_Version=151", "PLG_Version=151",
                                   "PLG_GetProductName " + Sky(), "PLG_Update2 " + Sky(), "return"));
  EXPECT_THAT(Requests(3), ElementsAre(kVer, kCert, "GET /plugin/npvtxact.dll.zs?v=151"));
}

TEST_F(UpdateProgramTest, AnInstalledCopyOfTheOfferedVersionIsUsedWithoutDownload) {
  Install(fixtures::kRecordingPluginV150);
  Publish(fixtures::kRecordingPluginV150, "150");
  Serve();
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "unload 150 " + PerUser()));
  EXPECT_THAT(Calls(), ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_GetProductName " + Sky(),
                                   "PLG_Update2 " + Sky(), "return"));
  EXPECT_THAT(Requests(1), ElementsAre(kVer));
}

// The installed 150 and an offered 151 whose package or fallback is spoilt.
TEST_F(UpdateProgramTest, ASpoiltPackageFallsBackToTheSigFileThroughATemporaryFile) {
  Install(fixtures::kRecordingPluginV150);
  Publish(fixtures::kRecordingPluginV151, "151");
  testing_support::WriteFile(dir_.Join("not-lzma.bin"), std::string(5000, 'z'));
  // Copies of the good files, and spoilt ones: signed with the url.cert
  // key (fails its check), or signed properly but not a ".zs" stream.
  fs::copy_file(Www("plugin/npvtxact.dll.zs"), dir_.Join("good.zs"));
  fs::copy_file(Www("plugin/npvtxact.dll.sig"), dir_.Join("good.sig"));
  make_.Pack(fixtures::kRecordingPluginV151, dir_.Join("forged.zs"), make_.CertKey());
  make_.Sign(dir_.Join("not-lzma.bin"), dir_.Join("undecodable.zs"));
  make_.Sign(fixtures::kRecordingPluginV151, dir_.Join("forged.sig"), make_.CertKey());
  Serve();

  struct Row {
    std::string name, zs, sig;
    bool blocked_tmp;
    int version;  // in use at the end
    size_t zs_gets, sig_gets;
  } rows[] = {
      {"zs fails its signature", "forged.zs", "good.sig", false, 151, 6, 1},
      {"zs does not decode", "undecodable.zs", "good.sig", false, 151, 1, 1},
      {"both fail", "forged.zs", "forged.sig", false, 150, 6, 6},
      {"the .tmp cannot be made", "forged.zs", "good.sig", true, 150, 6, 1},
  };
  size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Install(fixtures::kRecordingPluginV150);
    fs::remove(Record());
    // Removed first: mingw's copy_file cannot overwrite.
    const std::pair<std::string, std::string> served[] = {{row.zs, "plugin/npvtxact.dll.zs"},
                                                          {row.sig, "plugin/npvtxact.dll.sig"}};
    for (const auto& [from, to] : served) {
      fs::remove(Www(to));
      fs::copy_file(dir_.Join(from), Www(to));
    }
    if (row.blocked_tmp) fs::create_directories(PerUser() + ".tmp/in-the-way");

    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_TRUE(SameBytes(
        ReadFile(PerUser()),
        ReadFile(row.version == 151 ? fixtures::kRecordingPluginV151 : fixtures::kRecordingPluginV150)));
    if (row.version == 151) {
      EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "load 151 " + PerUser() + ".tmp",
                                       "unload 151 " + PerUser() + ".tmp", "unload 150 " + PerUser(),
                                       "load 151 " + PerUser(), "unload 151 " + PerUser()));
      EXPECT_THAT(Calls(),
                  ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_Version=151", "PLG_Version=151",
                              "PLG_GetProductName " + Sky(), "PLG_Update2 " + Sky(), "return"));
    } else {
      // The out-of-date copy stays loaded and in use.
      EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "unload 150 " + PerUser()));
      EXPECT_THAT(Calls(), ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_GetProductName " + Sky(),
                                       "PLG_Update2 " + Sky(), "return"));
    }
    if (row.blocked_tmp) {
      EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll", "npvtxact.dll.tmp"));
      fs::remove_all(PerUser() + ".tmp");
    } else {
      EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));  // no ".2", no ".tmp"
    }

    size_t count = 2 + row.zs_gets + row.sig_gets;
    std::vector<std::string> all = Requests(seen + count);
    ASSERT_EQ(all.size(), seen + count);
    std::vector<std::string> asked(all.begin() + static_cast<long>(seen), all.end());
    EXPECT_EQ(asked[0], kVer);
    EXPECT_EQ(asked[1], kCert);
    for (size_t i = 0; i < row.zs_gets; ++i) {
      std::string expected = "GET /plugin/npvtxact.dll.zs?v=151" + std::string(i ? "&cb=" : "");
      EXPECT_EQ(asked[2 + i].substr(0, expected.size()), expected);
    }
    for (size_t i = 0; i < row.sig_gets; ++i) {
      std::string expected = "GET /plugin/npvtxact.dll.sig?v=151" + std::string(i ? "&cb=" : "");
      EXPECT_EQ(asked[2 + row.zs_gets + i].substr(0, expected.size()), expected);
    }
    seen += count;
  }
}

// No version can be had: any installed copy that loads is used, whatever
// its version; with none installed the first plug-in call fails (-4).
TEST_F(UpdateProgramTest, WithoutAnAnswerTheInstalledCopyIsUsed) {
  struct Row {
    std::string name;
    bool serve;  // nginx with nothing published: 404 for everything
    bool installed;
  } rows[] = {
      {"server down, installed 143", false, true},
      {"server down, nothing installed", false, false},
      {"404, installed 143", true, true},
      {"404, nothing installed", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir_.Join("data/Veltrane"));
    fs::remove(Record());
    if (row.installed) Install(fixtures::kRecordingPluginV143);
    if (row.serve && !nginx_) Serve();
    if (!row.serve) nginx_.reset();
    RunResult result = Run();
    if (row.installed) {
      EXPECT_EQ(result.exit_code, 0) << result.error;
      EXPECT_THAT(Loads(), ElementsAre("load 143 " + PerUser(), "unload 143 " + PerUser()));
      EXPECT_THAT(Calls(), ElementsAre("PLG_Version=143", "PLG_Version=143", "PLG_GetProductName " + Sky(),
                                       "PLG_Update2 " + Sky(), "return"));
      EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));
    } else {
      EXPECT_EQ(result.exit_code, 252);  // -4
      EXPECT_THAT(result.error, HasSubstr("DLL not loaded for PLG_Version"));
      EXPECT_THAT(Loads(), IsEmpty());
      EXPECT_THAT(PerUserFolder(), IsEmpty());
    }
  }
  // Without a version the package folder is the built-in one: only its
  // url.cert was asked for, and only when nothing was installed.
  EXPECT_THAT(Requests(3), ElementsAre(kVer, kVer, kCert));
}

// The one row that runs its designed waits for real: a server that answers
// 503 to everything keeps the version query busy for six attempts, each
// with the client's two retries after 2 s and 4 s, and 0 to 5 s between
// them (51 s), and the installed copy is used.
TEST_F(UpdateProgramTest, AServerThatAnswers503LeavesTheInstalledCopyInUse) {
  Install(fixtures::kRecordingPluginV150);
  CC_START_OR_SKIP(busy, ScriptedServer, kScriptedServer,
                   R"({"/*": [[{"text": "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"}]]})",
                   kUpdatePort);
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(Loads(), ElementsAre("load 150 " + PerUser(), "unload 150 " + PerUser()));
  EXPECT_THAT(Calls(), ElementsAre("PLG_Version=150", "PLG_Version=150", "PLG_GetProductName " + Sky(),
                                   "PLG_Update2 " + Sky(), "return"));
  // Eighteen version queries, all for the same URL (its "?t=" is taken
  // once). Counted by that URL, so that a stray request of some other
  // program on this machine cannot spoil the count.
  std::map<std::string, int> queries;
  for (const std::string& request : testing_support::ScriptedTargets(*busy))
    if (request.rfind("GET /plugin/npvtxact.dll.ver?t=", 0) == 0) ++queries[request];
  int most = 0;
  for (const auto& [target, count] : queries) most = std::max(most, count);
  EXPECT_EQ(most, 18);
  EXPECT_TRUE(SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV150)));
  EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));
}

// The update host is not under a built-in suffix; only a url.cert signed
// with the url.cert key and listing it makes the package folder trusted.
TEST_F(UpdateProgramTest, AnUntrustedPackageFolderIsNotDownloadedFrom) {
  Publish(fixtures::kRecordingPluginV151, "151");
  make_.Cert({".0.0.1:8642"}, dir_.Join("good.cert"));
  make_.Cert({".0.0.1:8642"}, dir_.Join("forged.cert"), make_.PackageKey());
  make_.Cert({".other.example", ".0.0.1:7000", ".0.0.2:8642"}, dir_.Join("others.cert"));
  Serve();
  struct Row {
    std::string name, cert;  // "" : none
    size_t cert_gets;
    int version;
  } rows[] = {
      {"missing", "", 1, 150},
      {"wrong key", "forged.cert", 6, 150},
      {"other hosts only", "others.cert", 1, 150},
      {"lists the host", "good.cert", 1, 151},
  };
  size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Install(fixtures::kRecordingPluginV150);
    fs::remove(Record());
    fs::remove(Www("plugin/url.cert"));
    if (!row.cert.empty()) fs::copy_file(dir_.Join(row.cert), Www("plugin/url.cert"));
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.error;
    std::string v = std::to_string(row.version);
    EXPECT_EQ(VersionInUse(), "PLG_Version=" + v);
    EXPECT_TRUE(SameBytes(
        ReadFile(PerUser()),
        ReadFile(row.version == 151 ? fixtures::kRecordingPluginV151 : fixtures::kRecordingPluginV150)));
    size_t count = 1 + row.cert_gets + (row.version == 151 ? 1 : 0);
    std::vector<std::string> all = Requests(seen + count);
    ASSERT_EQ(all.size(), seen + count);
    std::vector<std::string> asked(all.begin() + static_cast<long>(seen), all.end());
    EXPECT_EQ(asked[0], kVer);
    for (size_t i = 0; i < row.cert_gets; ++i) {
      EXPECT_EQ(asked[1 + i].substr(0, kCert.size()), kCert);
    }
    if (row.version == 151) {
      EXPECT_EQ(asked.back(), "GET /plugin/npvtxact.dll.zs?v=151");
    }
    seen += count;
  }
}

// "151:ftp://..." keeps the version with the built-in package URL;
// "151:http://.../beta/npvtxact.dll.sig" is taken with ".zs" instead.
TEST_F(UpdateProgramTest, ThePackageURLOfTheVersionFile) {
  Publish(fixtures::kRecordingPluginV151, "");
  Publish(fixtures::kRecordingPluginV151, "", "beta");
  Serve();
  struct Row {
    std::string answer;
    std::vector<std::string> requests;
  } rows[] = {
      {"ftp://127.0.0.1:8642/beta/npvtxact.dll.zs", {kVer, kCert, "GET /plugin/npvtxact.dll.zs?v=151"}},
      {"http://127.0.0.1:8642/beta/npvtxact.dll.sig",
       {kVer, "GET /beta/url.cert", "GET /beta/npvtxact.dll.zs?v=151"}},
  };
  size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    Install(fixtures::kRecordingPluginV150);
    fs::remove(Record());
    // The publisher writes only http URLs; these answers are written by hand.
    testing_support::WriteFile(Www("plugin/npvtxact.dll.ver"), "151:" + row.answer);
    RunResult result = Run();
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(VersionInUse(), "PLG_Version=151");
    EXPECT_TRUE(SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
    std::vector<std::string> all = Requests(seen + row.requests.size());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()), row.requests);
    seen = all.size();
  }
}

// The connection drops after 4000 bytes of the package: the client asks
// for the rest with a Range request and the installed file is exact.
TEST_F(UpdateProgramTest, ADroppedConnectionInThePackageIsResumed) {
  make_.Pack(fixtures::kRecordingPluginV151, dir_.Join("p.zs"));
  make_.Cert({".0.0.1:8642"}, dir_.Join("url.cert"));
  std::string package = ReadFile(dir_.Join("p.zs"));
  std::string cert = ReadFile(dir_.Join("url.cert"));
  ASSERT_GT(package.size(), 5000u);
  const size_t cut = 4000;
  auto ok = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string total = std::to_string(package.size());
  std::string script =
      "{\"/plugin/npvtxact.dll.ver*\": [[{\"text\": \"HTTP/1.1 200 OK\\r\\nContent-Length: "
      "3\\r\\n\\r\\n151\"}]],"
      "\"/plugin/url.cert\": [[{\"text\": " +
      testing_support::JsonText(ok(cert)) +
      "}]],"
      "\"/plugin/npvtxact.dll.zs?v=151\": [[{\"text\": " +
      testing_support::JsonText("HTTP/1.1 200 OK\r\nContent-Length: " + total + "\r\n\r\n" +
                                package.substr(0, cut)) +
      "}, {\"close\": true}], [{\"text\": " +
      testing_support::JsonText("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                std::to_string(cut) + "-" + std::to_string(package.size() - 1) + "/" + total +
                                "\r\nContent-Length: " + std::to_string(package.size() - cut) + "\r\n\r\n" +
                                package.substr(cut)) +
      "}]]}";
  CC_START_OR_SKIP(peer, ScriptedServer, kScriptedServer, script, kUpdatePort);
  RunResult result = Run();
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(SameBytes(ReadFile(PerUser()), ReadFile(fixtures::kRecordingPluginV151)));
  EXPECT_THAT(PerUserFolder(), ElementsAre("npvtxact.dll"));
  EXPECT_THAT(Loads(), ElementsAre("load 151 " + PerUser() + ".tmp", "unload 151 " + PerUser() + ".tmp",
                                   "load 151 " + PerUser(), "unload 151 " + PerUser()));
  auto requests = peer->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].requestLine, "GET /plugin/npvtxact.dll.zs?v=151 HTTP/1.1");
  EXPECT_EQ(requests[2].Header("Range"), "");
  EXPECT_EQ(requests[3].requestLine, "GET /plugin/npvtxact.dll.zs?v=151 HTTP/1.1");
  EXPECT_EQ(requests[3].Header("Range"), "bytes=4000-");
}

}  // namespace

// With VELTRANE_STAGE_TIMES=1 the run logs one "stage NAME BEGIN END" line
// per stage, on the monotonic clock in microseconds (the test's own
// steady_clock readings around the run enclose them), each inside "main"
// and in the order the update runs them; without the switch (or with any
// other value) there is none.
TEST_F(UpdateProgramTest, StageTimesAreLoggedOnlyWhenAskedFor) {
  Publish(fixtures::kRecordingPluginV150, "150");
  Serve();
  const std::string log = LogFile();
  const std::vector<std::string> order = {"version-query", "url-cert", "package-fetch", "verify",
                                          "decode-write",  "load",     "plugin-call"};
  for (const char* value : {"1", "", "0", "yes"}) {
    SCOPED_TRACE(std::string("VELTRANE_STAGE_TIMES=") + value);
    fs::remove(PerUser());
    fs::remove(log);
    Set("VELTRANE_STAGE_TIMES", value);
    Set("VELTRANE_LOG", "stderr");
    const auto microseconds = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    const int64_t before = microseconds();
    RunResult result = Run();
    const int64_t after = microseconds();
    ASSERT_EQ(result.exit_code, 0) << result.error;
    std::map<std::string, std::pair<int64_t, int64_t>> stages;
    std::istringstream lines(ReadFile(log));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("] stage ");
      if (at == std::string::npos) continue;
      ++count;
      std::istringstream fields(line.substr(at + 8));
      std::string name;
      int64_t begin = -1;
      int64_t end = -1;
      fields >> name >> begin >> end;
      EXPECT_TRUE(fields.eof() && !fields.fail()) << line;
      EXPECT_LE(begin, end) << line;
      stages.emplace(name, std::make_pair(begin, end));  // the first of each
      EXPECT_NE(result.error.find(line), std::string::npos) << "on standard error too: " << line;
    }
    if (std::string(value) != "1") {
      EXPECT_EQ(count, 0u);
      continue;
    }
    ASSERT_EQ(stages.count("main"), 1u);
    EXPECT_GE(stages["main"].first, before);
    EXPECT_LE(stages["main"].second, after);
    int64_t previous = stages["main"].first;
    for (const std::string& name : order) {
      ASSERT_EQ(stages.count(name), 1u) << name;
      EXPECT_GE(stages[name].first, previous) << name;
      EXPECT_LE(stages[name].second, stages["main"].second) << name;
      previous = stages[name].first;
    }
    EXPECT_EQ(count, order.size() + 1);
  }
}
