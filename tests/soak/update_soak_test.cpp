// The fault soak of the plug-in update: hundreds of bootstraps, each from a
// known state, against a real nginx behind tests/support/fault_proxy.py,
// which drops, stalls, truncates, flips and answers 503 at random. Every run
// must end with the published plug-in installed and loaded, or with the
// previous state untouched and in use; never with a damaged file.
//
// The update code runs in-process, with the sleep recorder (the designed
// retry waits return at once) and a short client time-out (a stall costs
// 300 ms instead of 30 s). SOAK_SEED and SOAK_RUNS change the seed (1) and
// the number of runs (200) for longer soaks; SOAK_LOG names a file that
// receives the proxy's log of every response. It prints the peak memory of
// the process and the time of the runs by the faults they met, on the
// recorded clock (the skipped waits counted as waited), which must stay
// within the network deadline of a run.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "compression/cc_compression.h"
#include "plugin/plugin_bootstrap.h"
#include "plugin/plugin_process.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/download_timeout.h"
#include "tests/support/memory_ceiling.h"
#include "tests/support/nginx_server.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/start_or_skip.h"
#include "tools/publisher.h"
#include "tools/signing_key_file.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kFaultProxyScript = std::string(CC_SOURCE_DIR) + "/tests/support/fault_proxy.py";
const std::string kDevKeys = std::string(CC_SOURCE_DIR) + "/keys/dev/";
constexpr int32_t kTimeoutMs = 300;

// A whole number from the environment, or `fallback` when unset.
uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0') throw std::runtime_error(std::string(name) + " is not a whole number: " + text);
  return static_cast<uint32_t>(value);
}

// One response as the proxy logged it.
struct Injection {
  int run = 0;
  std::string kind;
  std::string target;
  std::string detail;
};

// tests/support/fault_proxy.py in front of an upstream port, stopped (and
// its log kept readable) when the object goes.
class FaultProxy {
 public:
  FaultProxy(int upstream_port, uint32_t seed) {
    std::string python = testing_support::FindProgram("python3");
    if (python.empty()) throw std::runtime_error("python3 is not installed");
    BeginRun(-1);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{python, kFaultProxyScript, "--upstream", std::to_string(upstream_port),
                                 "--control", dir_.Join("control"), "--log", dir_.Join("faults.log"),
                                 "--seed", std::to_string(seed), "--stall", "3", "--max-stalls", "2",
                                 "--lifetime", "900"},
        dir_.path());
    std::string line = process_->ReadLine(15000);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("fault proxy: unexpected output " + line);
    port_ = std::stoi(line.substr(5));
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The proxy reads the run number at each request; the file is replaced
  // whole so that it never sees half a line.
  void BeginRun(int run) {
    WriteFile(dir_.Join("control.new"), "run " + std::to_string(run) + "\n");
    fs::rename(dir_.Join("control.new"), dir_.Join("control"));
  }

  std::string LogPath() const { return dir_.Join("faults.log"); }

  // The responses logged since the last call (whole lines only: the proxy
  // writes each line at once, before it answers).
  std::vector<Injection> NewEntries() {
    std::vector<Injection> entries;
    std::ifstream in(LogPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    for (std::string line; std::getline(in, line) && !in.eof();) {
      read_ += line.size() + 1;
      std::istringstream fields(line);
      Injection entry;
      std::string run;
      std::getline(fields, run, '\t');
      std::getline(fields, entry.kind, '\t');
      std::getline(fields, entry.target, '\t');
      std::getline(fields, entry.detail);
      entry.run = std::stoi(run);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  testing_support::TempDir dir_;
  int port_ = 0;
  size_t read_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

enum class Start { kPerUser150, kBeside150, kNothing };
const char* StartName(Start start) {
  switch (start) {
    case Start::kPerUser150:
      return "150 per-user";
    case Start::kBeside150:
      return "150 beside";
    case Start::kNothing:
      return "nothing";
  }
  return "?";
}

class UpdateSoakTest : public plugin_testing::PluginFolders {
 protected:
  UpdateSoakTest() {
    // Straight to the fault proxy: no proxy of the user's (the registry file
    // of the fixture holds none, and the environment's is dropped).
    env_.Set("http_proxy", std::nullopt);
    env_.Set("HTTP_PROXY", std::nullopt);
  }

  // The plug-in files as the maker publishes them, in nginx's "plugin/".
  void Publish(const std::string& folder, int proxy_port) {
    SigningKeyFile package_key = SigningKeyFile::ReadPrivate(kDevKeys + "package-signing.key.pem");
    SigningKeyFile cert_key = SigningKeyFile::ReadPrivate(kDevKeys + "urlcert-signing.key.pem");
    CCString plugin;
    plugin.Assign(published_.data(), static_cast<int>(published_.size()));
    int32_t settings[CCCompression::kSettingCount];
    for (int32_t& setting : settings) setting = -1;
    fs::create_directories(folder);
    auto write = [&](const char* name, const CCString& bytes) {
      WriteFile(folder + "/" + name, std::string(bytes.GetText(), static_cast<size_t>(bytes.GetLength())));
      fs::permissions(folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
    };
    write("npvtxact.dll.ver", publisher::VersionFile("151", ""));
    write("npvtxact.dll.zs", publisher::Pack(package_key, plugin, settings));
    write("npvtxact.dll.sig", publisher::Sign(package_key, plugin));
    write("url.cert",
          publisher::Sign(cert_key, publisher::URLCertPayload({".0.0.1:" + std::to_string(proxy_port)})));
  }

  // Every file of the program's folder and the per-user folder: either may
  // hold only the plug-in itself, nothing that a later run would pick up.
  std::vector<std::string> PluginFiles() const {
    std::vector<std::string> names;
    for (const std::string& folder : {dir_.Join("game"), dir_.Join("data/Veltrane")})
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void Prepare(Start start) {
    plugin_testing::EmptyPluginHolder();
    for (const std::string& file : PluginFiles()) fs::remove(file);
    if (start == Start::kPerUser150) plugin_testing::CopyFixture(fixtures::kRecordingPluginV150, PerUser());
    if (start == Start::kBeside150) plugin_testing::CopyFixture(fixtures::kRecordingPluginV150, Beside());
    WriteFile(dir_.Join("record"), "");
  }

  // "installed", "kept", or what is wrong (a damaged install).
  std::string Judge(Start start) {
    std::vector<std::string> expected_old;  // the files that must stand unchanged
    if (start == Start::kPerUser150) expected_old = {PerUser()};
    if (start == Start::kBeside150) expected_old = {Beside()};
    const std::string old_bytes = ReadFile(fixtures::kRecordingPluginV150);

    ActionDLLHolder& holder = GetPluginHolder();
    bool loaded = holder.IsLoaded();
    std::string path = loaded ? holder.GetPath().GetText() : "";
    // Only with a module held: the lookup would run the bootstrap again.
    int version = loaded ? plugin_calls::Version() : -1;
    int users = ActionDLLHolder::GetUserCount();
    std::vector<std::string> files = PluginFiles();
    auto bytes_of = [](const std::string& file) { return fs::exists(file) ? ReadFile(file) : std::string(); };

    std::ostringstream state;
    state << "loaded=" << loaded << " path=" << path << " version=" << version << " users=" << users
          << " files:";
    for (const std::string& file : files) {
      std::string content = bytes_of(file);
      state << " " << file << (content == published_ ? "(151)" : content == old_bytes ? "(150)" : "(other)");
    }

    // Every module loaded during the run was one of the two real copies.
    for (const auto& entry : fixtures::ReadPluginRecord(dir_.Join("record"))) {
      if (entry.event == "load" && entry.Get("version") != "150" && entry.Get("version") != "151")
        return "a module of version " + entry.Get("version") + " was loaded; " + state.str();
    }

    // The new copy in the per-user folder, beside the untouched others.
    std::vector<std::string> installed_files = {PerUser()};
    if (start == Start::kBeside150) installed_files = {Beside(), PerUser()};
    std::sort(installed_files.begin(), installed_files.end());
    if (files == installed_files && bytes_of(PerUser()) == published_ &&
        (start != Start::kBeside150 || bytes_of(Beside()) == old_bytes) && loaded && path == PerUser() &&
        version == 151 && users == 1)
      return "installed";

    bool old_untouched = files == expected_old;
    for (const std::string& file : expected_old) old_untouched = old_untouched && bytes_of(file) == old_bytes;
    if (old_untouched) {
      if (start == Start::kNothing && !loaded && users == 0) return "kept";
      if (start != Start::kNothing && loaded && path == expected_old.front() && version == 150 && users == 1)
        return "kept";
    }
    return "neither the new copy nor the old state: " + state.str();
  }

  std::string published_ = ReadFile(fixtures::kRecordingPluginV151);
  testing_support::ScopedDownloadTimeout timeout_{kTimeoutMs};
};

TEST_F(UpdateSoakTest, EveryRunEndsWithTheNewCopyOrTheOldStateUntouched) {
  const uint32_t seed = EnvNumber("SOAK_SEED", 1);
  const uint32_t runs = EnvNumber("SOAK_RUNS", 200);

  // The published files are signed with the development keys; a build with
  // other keys cannot verify them.
  {
    SigningKeyFile key = SigningKeyFile::ReadPrivate(kDevKeys + "package-signing.key.pem");
    if (VerifySignature(PackageSigningKey, publisher::Sign(key, "probe")).IsEmpty())
      GTEST_SKIP() << "this build's package signing key is not the development key";
  }

  CC_START_OR_SKIP(nginx, testing_support::NginxServer);
  CC_START_OR_SKIP(proxy, FaultProxy, nginx->port(), seed);
  Publish(nginx->root() + "/plugin", proxy->port());
  const CCString version_file = proxy->url("/plugin/npvtxact.dll.ver").c_str();

  testing_support::SleepRecorder sleeps;
  const Start starts[] = {Start::kPerUser150, Start::kNothing, Start::kBeside150};
  // Outcomes by starting state, and every response of the soak.
  std::map<std::string, std::map<std::string, int>> outcomes;
  std::vector<Injection> log;
  int damaged = 0;
  auto began = std::chrono::steady_clock::now();
  std::map<std::string, std::vector<int64_t>> run_ms_by_kind;  // every kind a run met: its time
  int64_t longest_run_ms = 0;

  for (uint32_t run = 0; run < runs; ++run) {
    Start start = starts[run % 3];
    Prepare(start);
    proxy->BeginRun(static_cast<int>(run));
    const int64_t run_began = sleeps.ElapsedMilliseconds();
    std::string outcome;
    try {
      RunPluginBootstrap(GetPluginFunctions(), version_file, nullptr);
      outcome = Judge(start);
    } catch (const std::exception& error) {
      outcome = std::string("exception: ") + error.what();
    }
    const int64_t run_ms = sleeps.ElapsedMilliseconds() - run_began;
    longest_run_ms = std::max(longest_run_ms, run_ms);
    std::vector<Injection> responses = proxy->NewEntries();
    log.insert(log.end(), responses.begin(), responses.end());
    std::map<std::string, bool> met;
    for (const Injection& entry : responses) met[entry.kind] = true;
    for (const auto& [kind, yes] : met) run_ms_by_kind[kind].push_back(run_ms);
    if (outcome == "installed" || outcome == "kept") {
      // Kept: tell a failed download from a run that asked for no package
      // (the version was not learnt, or the old copy was recent enough).
      if (outcome == "kept") {
        bool fetched = false;
        for (const Injection& entry : responses)
          fetched = fetched || entry.target.find(".zs?") != std::string::npos ||
                    entry.target.find(".sig?") != std::string::npos;
        outcome = fetched ? "kept after a failed download" : "kept without download";
      }
      ++outcomes[StartName(start)][outcome];
      continue;
    }
    ++damaged;
    ++outcomes[StartName(start)]["damaged"];
    if (damaged <= 5) {
      std::ostringstream faults;
      for (const Injection& entry : responses)
        faults << "\n  " << entry.run << " " << entry.kind << " " << entry.target << " " << entry.detail;
      ADD_FAILURE() << "run " << run << " (seed " << seed << ", start " << StartName(start)
                    << "): " << outcome << "\nresponses:" << faults.str();
    }
  }
  plugin_testing::EmptyPluginHolder();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::map<std::string, int> kinds;
  std::map<std::string, int> kinds_by_file;
  for (const Injection& entry : log) {
    ++kinds[entry.kind];
    std::string file = entry.target.substr(0, entry.target.find('?'));
    file = file.substr(file.rfind('/') + 1);
    if (entry.kind != "pass") ++kinds_by_file[file];
  }
  uint64_t skipped_ms = 0;
  std::map<uint32_t, int> wait_counts;
  for (uint32_t wait : sleeps.waits()) {
    skipped_ms += wait;
    ++wait_counts[wait];
  }

  if (const char* keep = std::getenv("SOAK_LOG"); keep && *keep)
    fs::copy_file(proxy->LogPath(), keep, fs::copy_options::overwrite_existing);

  std::ostringstream summary;
  summary << "fault soak: seed " << seed << ", " << runs << " runs, " << log.size() << " responses in "
          << seconds << " s\n  retry waits skipped: " << sleeps.waits().size() << " (" << skipped_ms / 1000
          << " s):";
  for (const auto& [wait, count] : wait_counts) summary << " " << wait << " ms x" << count;
  summary << "\n  faults:";
  int faults = 0;
  for (const auto& [kind, count] : kinds) {
    summary << " " << kind << " " << count;
    if (kind != "pass") faults += count;
  }
  summary << " (" << faults << " faults)\n  faults by file:";
  for (const auto& [file, count] : kinds_by_file) summary << " " << file << " " << count;
  summary << "\n  outcomes:";
  int installed = 0, kept = 0, kept_after_failure = 0;
  for (const auto& [start, counts] : outcomes) {
    summary << "\n    from " << start << ":";
    for (const auto& [outcome, count] : counts) {
      summary << " " << outcome << " " << count << ",";
      if (outcome == "installed") installed += count;
      if (outcome.rfind("kept", 0) == 0) kept += count;
      if (outcome == "kept after a failed download") kept_after_failure += count;
    }
  }
  summary << "\n  installed " << installed << ", previous state kept " << kept << ", damaged " << damaged;
  summary << "\n  run time by fault met (recorded clock, skipped waits included):";
  for (const auto& [kind, times] : run_ms_by_kind) {
    int64_t total = 0;
    for (int64_t ms : times) total += ms;
    summary << "\n    " << kind << ": " << times.size() << " runs, mean "
            << total / static_cast<int64_t>(times.size()) << " ms, longest "
            << *std::max_element(times.begin(), times.end()) << " ms";
  }
  summary << "\n  longest run " << longest_run_ms << " ms; peak memory (resident) "
          << testing_support::PeakResidentBytes() / 1048576 << " MiB\n";
  std::cout << summary.str() << std::flush;

  EXPECT_EQ(damaged, 0);
  // The deadline holds every run; past it only a transfer still delivering
  // may finish, in moments here.
  EXPECT_LE(longest_run_ms, int64_t{build_config::kUpdateDeadlineSeconds} * 1000 + 5000);
  EXPECT_EQ(installed + kept + damaged, static_cast<int>(runs));
  EXPECT_EQ(kinds.count("upstream_error"), 0u) << "nginx failed the proxy";
  // A soak of the default length exercises every fault and both endings.
  if (runs >= 200) {
    for (const char* kind :
         {"pass", "drop_head", "drop_body", "stall", "status_503", "truncate", "truncate_lying", "flip"})
      EXPECT_GT(kinds[kind], 0) << kind;
    EXPECT_GT(installed, 0);
    EXPECT_GT(kept_after_failure, 0);
  }
}

}  // namespace
