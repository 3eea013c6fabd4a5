// The reference plug-in on real game folders: what its uninstall removes and
// keeps, what it refuses, its progress and cancel, its update check and its
// product name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "examples/plugin/reference_plugin.h"
#include "plugin/plg_api.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/loaded_plugin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing_support::Exists;
using testing_support::TempDir;
using testing_support::WriteFile;

using Report = std::pair<uint64_t, uint64_t>;

// Keeps the plug-in's reports and answers cancel at the report numbered
// `cancel_at` (1-based; 0: never).
struct Progress {
  size_t cancel_at = 0;
  std::vector<Report> reports;
  static int Callback(uint64_t done, uint64_t total, uint64_t, uint64_t, void* user) {
    auto* self = static_cast<Progress*>(user);
    // The report is stored before the count is compared, so the first call sees size 1. A
    // cancel_at of 2 therefore cancels on the second report, and 0 matches no call.
    self->reports.emplace_back(done, total);
    return self->reports.size() == self->cancel_at ? PLG_PROGRESS_CANCEL : PLG_PROGRESS_CONTINUE;
  }
};

// Each test gets its own loaded plug-in and its own empty game folder. SetUp looks up the three
// entry points by exported name, and the helpers call them through those pointers.
class ReferencePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a
    // library that failed to load or a null function pointer.
    ASSERT_TRUE(plugin_.loaded()) << plugin_.error();
    uninstall_ = plugin_.Find<PLG_ActionFunction>("PLG_Uninstall2");
    update_ = plugin_.Find<PLG_ActionFunction>("PLG_Update2");
    product_name_ = plugin_.Find<PLG_GetProductNameFunction>("PLG_GetProductName");
    ASSERT_TRUE(uninstall_ && update_ && product_name_);
    // The game folder sits one level below the temporary root, which leaves room for files beside
    // it that an uninstall must not reach.
    game_ = root_.Join("Skyreach");
    fs::create_directories(game_);
  }

  // Creates a file (and its folders) in the game folder.
  void Put(const std::string& relative, const std::string& bytes = "data") {
    fs::path path = fs::path(game_) / relative;
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), bytes);
  }
  // The macro has to be a string literal, since it is joined to the slash at compile time. Several
  // tests below spell the name out as manifest.txt, so they depend on its value.
  void Manifest(const std::string& text) { WriteFile(game_ + "/" REF_MANIFEST_NAME, text); }

  // An empty game selects the fixture's folder with a trailing separator; tests that need another
  // form of the path call uninstall_ directly. Without a progress object the plug-in gets a null
  // callback.
  int Uninstall(Progress* progress = nullptr, const std::string& game = "") {
    return uninstall_((game.empty() ? game_ + "/" : game).c_str(), "Uninstaller.exe",
                      progress ? &Progress::Callback : nullptr, progress, 0);
  }
  int Update(Progress* progress = nullptr) {
    return update_((game_ + "/").c_str(), "Updater.exe", progress ? &Progress::Callback : nullptr, progress,
                   0);
  }

  // Every file and folder below `folder`, relative, sorted; folders end in "/".
  static std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> found;
    // The recursive iterator throws on a folder that does not exist, so a removed folder is given
    // back as an empty list.
    if (!fs::exists(folder)) return found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      std::string name = fs::relative(item.path(), folder).generic_string();
      // is_directory follows links, so the second check keeps a link to a folder from being marked
      // as a folder.
      found.push_back(item.is_directory() && !item.is_symlink() ? name + "/" : name);
    }
    // Directory iteration has no fixed order, while ElementsAre compares position by position.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Declared first, so it is destroyed last. The function pointers below point into this library
  // and are valid only while it stays loaded.
  fixtures::LoadedPlugin plugin_{fixtures::kReferencePlugin};
  PLG_ActionFunction uninstall_ = nullptr;
  PLG_ActionFunction update_ = nullptr;
  PLG_GetProductNameFunction product_name_ = nullptr;
  TempDir root_;
  std::string game_;
};

TEST_F(ReferencePluginTest, ReportsTheVersionSetAtBuildTime) {
  EXPECT_EQ(REFERENCE_PLUGIN_VERSION, plugin_.Find<PLG_VersionFunction>("PLG_Version")());
  EXPECT_EQ("npvtxact.dll", fs::path(fixtures::kReferencePlugin).filename().string());
}

TEST_F(ReferencePluginTest, UninstallRemovesExactlyTheListedFilesThenTheFoldersLeftEmpty) {
  Put("bin/skyreach");
  Put("data/levels/one.pak");
  Put("data/levels/two.pak");
  Put("data/saves/slot1.sav");  // the player's, not listed
  Put("readme.txt");
  Put("notes.txt");                                // not listed
  fs::create_directories(game_ + "/screenshots");  // empty, not listed: stays
  // Five lines count as entries: the comment, the product line and the blank line do not. The
  // entries mix a leading "./", a doubled slash, backslashes and CRLF endings, and each must still
  // find its file.
  Manifest(
      "# Skyreach files\r\n"
      "product=Skyreach Online\r\n"
      "bin/skyreach\r\n"
      "\r\n"
      "./data//levels/one.pak\r\n"
      "data\\levels\\two.pak\r\n"
      "readme.txt\r\n"
      "missing/already-gone.txt\r\n");

  Progress progress;
  EXPECT_EQ(REF_OK, Uninstall(&progress));
  // The total is 5 although only four files exist: the missing one is reported like the others and
  // does not turn the result into a failure.
  EXPECT_THAT(progress.reports,
              ElementsAre(Report{1, 5}, Report{2, 5}, Report{3, 5}, Report{4, 5}, Report{5, 5}));
  // bin and data/levels held nothing but listed files, so they go. data stays because the save
  // keeps it non-empty, and the manifest stays because it does not list itself.
  EXPECT_THAT(Tree(game_), ElementsAre("data/", "data/saves/", "data/saves/slot1.sav", "manifest.txt",
                                       "notes.txt", "screenshots/"));
}

TEST_F(ReferencePluginTest, UninstallOfEverythingListedRemovesTheGameFolderAndTheManifestLast) {
  Put("bin/skyreach");
  Put("data/one.pak");
  // The manifest lists itself first; it still goes last, after the files.
  Manifest("manifest.txt\nbin/skyreach\ndata/one.pak\n");
  // The callback is passed as a plain function pointer and so cannot capture anything; the folder
  // and the results travel through the user pointer.
  struct Seen {
    std::string game;
    std::vector<bool> manifest_present;
  } seen{game_, {}};
  auto callback = [](uint64_t, uint64_t, uint64_t, uint64_t, void* user) {
    auto* s = static_cast<Seen*>(user);
    // Sampling inside the callback shows the disk at the moment of each report. The third sample
    // is false, which proves both that the manifest goes last and that a report follows the
    // removal it stands for.
    s->manifest_present.push_back(Exists(s->game + "/manifest.txt"));
    return PLG_PROGRESS_CONTINUE;
  };
  EXPECT_EQ(REF_OK,
            uninstall_(game_.c_str(), "Uninstaller.exe", callback, &seen, 0));  // no trailing separator
  EXPECT_THAT(seen.manifest_present, ElementsAre(true, true, false));
  EXPECT_FALSE(fs::exists(game_));
  // Removing emptied folders has to stop at the game folder, even though this test put nothing
  // else in its parent.
  EXPECT_TRUE(fs::exists(root_.path()));
}

TEST_F(ReferencePluginTest, EscapingEntriesAreRefusedAndNothingIsRemoved) {
  std::string outside = root_.Join("outside");
  fs::create_directories(outside);
  WriteFile(outside + "/victim.txt", "precious");
  Put("keep.txt");
  Put("data/real.pak");
  fs::create_symlink(outside, game_ + "/linked-folder");
  fs::create_symlink(outside + "/victim.txt", game_ + "/linked-file");
  fs::create_symlink("../outside/victim.txt", game_ + "/data/relative-link");

  // Backslashes count as separators, so a leading one or a drive prefix is as absolute as a
  // leading slash. Dots are followed by depth: "data/../../outside/victim.txt" goes down one level
  // and up two, ending beside the game folder.
  struct Case {
    const char* entry;
    int result;
  } cases[] = {
      {"/etc/hostname", REF_ERR_REFUSED},
      {"\\outside\\victim.txt", REF_ERR_REFUSED},
      {"C:\\outside\\victim.txt", REF_ERR_REFUSED},
      {"../outside/victim.txt", REF_ERR_REFUSED},
      {"data/../../outside/victim.txt", REF_ERR_REFUSED},
      {"data\\..\\..\\outside\\victim.txt", REF_ERR_REFUSED},
      {"..", REF_ERR_REFUSED},
      {".", REF_ERR_REFUSED},
      {"linked-folder/victim.txt", REF_ERR_REFUSED},  // through a link to a folder outside
      {"linked-file", REF_ERR_REFUSED},               // a link to a file outside
      {"data/relative-link", REF_ERR_REFUSED},
      {"data", REF_ERR_REFUSED},            // a folder, not a file
      {"keep.txt/inner", REF_ERR_REFUSED},  // a file used as a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The harmless entry comes first: even so it must not be removed.
    Manifest(std::string("keep.txt\n") + c.entry + "\n");
    Progress progress;
    EXPECT_EQ(c.result, Uninstall(&progress));
    // No report at all means the whole list is checked before the first file is handled.
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_EQ("precious", testing_support::ReadFile(outside + "/victim.txt"));
    EXPECT_TRUE(Exists(game_ + "/keep.txt"));
    // is_symlink examines the link itself, so this notices a removed link even when its target is
    // intact.
    EXPECT_TRUE(fs::is_symlink(game_ + "/linked-folder"));
    EXPECT_TRUE(fs::is_symlink(game_ + "/linked-file"));
    EXPECT_TRUE(fs::is_symlink(game_ + "/data/relative-link"));
    // The update check must refuse the same lists. The loop can reuse one tree for all cases
    // because neither call may change it.
    EXPECT_EQ(c.result, Update());
  }
}

TEST_F(ReferencePluginTest, ManifestThatIsALinkOrTooLargeIsRefused) {
  std::string elsewhere = root_.Join("elsewhere.txt");
  WriteFile(elsewhere, "keep.txt\n");
  Put("keep.txt");
  // The link's target holds a well-formed manifest naming an existing file, so the link itself is
  // the only ground for refusal.
  fs::create_symlink(elsewhere, game_ + "/manifest.txt");
  EXPECT_EQ(REF_ERR_BAD_MANIFEST, Uninstall());
  // This removes the link and leaves its target; the following manifests must be regular files to
  // test their own faults.
  fs::remove(game_ + "/manifest.txt");

  // Nine bytes plus 1048576 make 1048585, just over 1 MiB.
  Manifest("keep.txt\n" + std::string(1024 * 1024, '#'));
  EXPECT_EQ(REF_ERR_BAD_MANIFEST, Uninstall());
  // The explicit length of 10 keeps the zero byte and the newline after it; building the string
  // from the literal alone would stop at "keep.txt".
  Manifest(std::string("keep.txt\0\n", 10));
  EXPECT_EQ(REF_ERR_BAD_MANIFEST, Uninstall());
  Manifest(std::string(4096, 'x') + "\n");
  EXPECT_EQ(REF_ERR_BAD_MANIFEST, Uninstall());
  EXPECT_TRUE(Exists(game_ + "/keep.txt"));
}

TEST_F(ReferencePluginTest, CancelStopsAtOnceAndARerunFinishes) {
  for (const char* name : {"a.pak", "b.pak", "c.pak", "d.pak"}) Put(std::string("data/") + name);
  Manifest("data/a.pak\ndata/b.pak\ndata/c.pak\ndata/d.pak\nmanifest.txt\n");

  Progress cancelling{2, {}};
  EXPECT_EQ(REF_ERR_CANCELLED, Uninstall(&cancelling));
  EXPECT_THAT(cancelling.reports, ElementsAre(Report{1, 5}, Report{2, 5}));
  // The second report comes after b.pak is gone, so cancelling there keeps that removal and stops
  // before c.pak. The manifest is still present, which is what makes a rerun possible.
  EXPECT_THAT(Tree(game_), ElementsAre("data/", "data/c.pak", "data/d.pak", "manifest.txt"));

  Progress rerun;
  EXPECT_EQ(REF_OK, Uninstall(&rerun));
  // The rerun reports all five entries again, counting the two files already removed.
  EXPECT_EQ(5u, rerun.reports.size());
  EXPECT_FALSE(fs::exists(game_));
}

TEST_F(ReferencePluginTest, FolderWithoutManifestIsRefused) {
  Put("bin/skyreach");
  char buffer[256] = "untouched";
  // Three cases: a game folder lacking a manifest, a folder that does not exist, and an empty
  // path. The functions are called directly because the Uninstall helper would replace an empty
  // path.
  for (const std::string& game : {game_ + "/", root_.Join("no-such-game/"), std::string()}) {
    SCOPED_TRACE(game);
    Progress progress;
    EXPECT_EQ(REF_ERR_NO_MANIFEST,
              uninstall_(game.c_str(), "Uninstaller.exe", &Progress::Callback, &progress, 0));
    EXPECT_EQ(REF_ERR_NO_MANIFEST, update_(game.c_str(), "Updater.exe", &Progress::Callback, &progress, 0));
    EXPECT_EQ(0, product_name_(game.c_str(), buffer, 256));
    EXPECT_TRUE(progress.reports.empty());
  }
  // Checked after the loop, this covers all three product name calls: returning 0 must leave the
  // caller's buffer alone.
  EXPECT_STREQ("untouched", buffer);
  EXPECT_EQ(REF_ERR_NO_MANIFEST, uninstall_(nullptr, "Uninstaller.exe", nullptr, nullptr, 0));
  EXPECT_TRUE(Exists(game_ + "/bin/skyreach"));
}

TEST_F(ReferencePluginTest, ProductNameComesFromTheManifest) {
  std::string e300;
  for (int i = 0; i < 150; ++i) e300 += "\xC3\xA9";  // 150 characters, 300 bytes
  struct Case {
    std::string manifest;
    int result;
    std::string name;
  } cases[] = {
      {"product=Skyreach Online\nbin/skyreach\n", 15, "Skyreach Online"},
      {"bin/skyreach\r\nproduct=Skyreach\r\n", 8, "Skyreach"},
      {"bin/skyreach\n", 0, "untouched"},
      {"product=\n", 0, "untouched"},
      // Cut to 255 bytes between characters: 127 characters of two bytes.
      {"product=" + e300 + "\n", 254, e300.substr(0, 254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.substr(0, 40));
    Manifest(c.manifest);
    // The buffer is refilled for each case, so a name left from the previous one cannot satisfy a
    // case that expects no write.
    char buffer[256] = "untouched";
    EXPECT_EQ(c.result, product_name_((game_ + "/").c_str(), buffer, 256));
    EXPECT_EQ(c.name, buffer);
  }
  Manifest("product=Skyreach Online\n");
  // Nine bytes hold eight characters and the terminator, so "Skyreach Online" is cut to "Skyreach"
  // and the result is 8, the length without the terminator.
  char small[9];
  EXPECT_EQ(8, product_name_(game_.c_str(), small, sizeof small));
  EXPECT_STREQ("Skyreach", small);
}

TEST_F(ReferencePluginTest, UpdateChecksEveryListedFileAndChangesNothing) {
  Put("bin/skyreach", std::string(200000, 'x'));
  Put("data/one.pak");
  Manifest("bin/skyreach\ndata/one.pak\n");
  auto before = Tree(game_);

  Progress progress;
  EXPECT_EQ(REF_OK, Update(&progress));
  EXPECT_THAT(progress.reports, ElementsAre(Report{1, 2}, Report{2, 2}));
  EXPECT_EQ(before, Tree(game_));

  // The missing file stands in the middle, so a third report can only come from a check that
  // continued past it.
  Manifest("bin/skyreach\ndata/missing.pak\ndata/one.pak\n");
  Progress missing;
  EXPECT_EQ(REF_ERR_CHECK_FAILED, Update(&missing));
  EXPECT_EQ(3u, missing.reports.size());  // it goes on checking the rest

  Progress cancelling{1, {}};
  // The manifest still lists the missing file, but cancelling at the first report ends the check
  // before that entry, so the result is the cancel code and not a failed check.
  EXPECT_EQ(REF_ERR_CANCELLED, Update(&cancelling));
  EXPECT_EQ(1u, cancelling.reports.size());
}

// Root reads every file, so the unreadable case runs as an unprivileged user.
TEST_F(ReferencePluginTest, UpdateReportsAFileTheUserCannotRead) {
  Put("bin/skyreach");
  Put("data/locked.pak");
  Manifest("bin/skyreach\ndata/locked.pak\n");
  // Another user needs execute permission on the root as well as on the folders below it to reach
  // the game files.
  fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  for (const auto& item : fs::recursive_directory_iterator(root_.path()))
    fs::permissions(item.path(),
                    item.is_directory() ? static_cast<fs::perms>(0755) : static_cast<fs::perms>(0644));
  // This must follow the loop, which would otherwise make the file readable again.
  fs::permissions(game_ + "/data/locked.pak", fs::perms::none);

  PLG_ActionFunction update = update_;
  std::string game = game_;
  // A match becomes 0 and a mismatch 1, so both expectations below compare with 0 whichever
  // plug-in result they ask for.
  auto run = [&](int expected) {
    return testing_support::RunUnprivileged([&] {
      int result = update(game.c_str(), "Updater.exe", nullptr, nullptr, 0);
      return result == expected ? 0 : 1;
    });
  };
  EXPECT_EQ(0, run(REF_ERR_CHECK_FAILED));
  fs::permissions(game_ + "/data/locked.pak", static_cast<fs::perms>(0644));
  EXPECT_EQ(0, run(REF_OK));  // the same check passes once it is readable
}

// No STB_GNU_UNIQUE symbol, so dlclose unloads it, and only the plug-in
// functions are exported.
TEST_F(ReferencePluginTest, ExportsOnlyPlugInFunctionsAndNoUniqueSymbol) {
  auto run = [](const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
  };
  std::string path = fixtures::kReferencePlugin;
  std::string all = run("readelf -Ws '" + path + "'");
  // If the command could not run, its output would be empty and the search for UNIQUE would pass
  // without testing anything. Finding a known export first rules that out.
  ASSERT_NE(std::string::npos, all.find("PLG_Uninstall2"));
  EXPECT_EQ(std::string::npos, all.find("UNIQUE"));
  // In readelf's symbol table, column 5 is the binding, 7 the section index and 8 the name.
  // Dropping UND leaves out symbols the plug-in imports, and sorting makes the order independent
  // of the linker.
  EXPECT_EQ("PLG_GetProductName\nPLG_Uninstall2\nPLG_Update2\nPLG_Version\n",
            run("readelf -W --dyn-syms '" + path +
                "' | awk '$7 != \"UND\" && $5 == \"GLOBAL\" {print $8}' | sort"));
}

}  // namespace
