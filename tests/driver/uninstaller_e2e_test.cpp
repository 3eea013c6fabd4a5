// The real uninstaller and updater programs, run in the temporary folders
// of program_folders.h with the recording test plug-in.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/registry.h"
#include "tests/driver/program_folders.h"
#include "tests/driver/program_runner.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/support/class_icon.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using driver_testing::RunResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class UninstallerProgramTest : public driver_testing::ProgramFolders {
 protected:
  UninstallerProgramTest() { fs::create_directories(dir_.Join("data/Veltrane")); }

  // As the program names its own folder, with the system's separators.
  std::string GameFolder() const { return testing_support::NativePath(dir_.Join("game/")); }

  // From here on the program runs as an unprivileged user: it may read the
  // `readable` folders and write the `writable` ones, and the plug-in
  // records into a folder of its own that it may write.
  // `writable` folders become the user's own (a folder everyone may write
  // would make the plug-in in it untrusted).
  void DropRoot(const std::vector<std::string>& readable, const std::vector<std::string>& writable = {}) {
    unsigned uid = 0, gid = 0;
    testing_support::UnprivilegedIds(uid, gid);
    for (const std::string& folder : readable) ASSERT_EQ(chmod(dir_.Join(folder).c_str(), 0755), 0);
    for (const std::string& folder : writable) {
      ASSERT_EQ(chmod(dir_.Join(folder).c_str(), 0755), 0);
      ASSERT_EQ(testing_support::ChangeOwner(dir_.Join(folder), uid, gid), 0);
    }
    std::string records = dir_.Join("records");
    fs::create_directories(records);
    ASSERT_EQ(chmod(records.c_str(), 0777), 0);
    Set("PLG_RECORD", records + "/record");
    unprivileged_ = true;
  }

  std::vector<fixtures::RecordEntry> Calls() { return fixtures::ReadPluginCalls(Record()); }
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    for (const auto& entry : Calls()) events.push_back(entry.event);
    return events;
  }
  const fixtures::RecordEntry* Find(const std::string& event) {
    calls_ = Calls();
    for (const auto& entry : calls_)
      if (entry.event == event) return &entry;
    return nullptr;
  }

  // The relaunched copy's path, <temp>/uninstaller-<pid>-XXXXXX/uninstaller-<pid>.exe.
  static ::testing::Matcher<std::string> IsCopyIn(const std::string& temp, int pid) {
    std::string name = "uninstaller-" + std::to_string(pid);
    return ::testing::MatchesRegex(temp + "/" + name + "-[A-Za-z0-9]{6}/" + name + "\\.exe");
  }

  // A value as the plug-in writes it into a raw record line.
  static std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  }

  std::vector<fixtures::RecordEntry> calls_;
};

TEST_F(UninstallerProgramTest, UninstallsAfterConfirmationWithProgress) {
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_PROGRESS_STEPS", "4");
  Set("PLG_PROGRESS_TOTAL", "8000000000");  // beyond 32 bits
  RunResult result = Run({Sky()}, "y\n");
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(result.error, HasSubstr("Uninstall: Are you sure you want to uninstall " + Sky() + "? [y/N]"));
  EXPECT_THAT(result.error, HasSubstr("Removing " + Sky()));
  EXPECT_THAT(result.error, HasSubstr("100%"));
  EXPECT_THAT(fixtures::CallLines(Record()),
              ElementsAre("PLG_Version\tresult=150", "PLG_Version\tresult=150",
                          "PLG_GetProductName\tgame=" + Escaped(Sky()) + "\tsize=256\tresult=0",
                          "PLG_Uninstall2\tgame=" + Escaped(Sky()) +
                              "\tcaller=Uninstaller.exe\tprogress=set\tuser=set\treserved=0",
                          "progress\tdone=2000000000\ttotal=8000000000\tanswer=0",
                          "progress\tdone=4000000000\ttotal=8000000000\tanswer=0",
                          "progress\tdone=6000000000\ttotal=8000000000\tanswer=0",
                          "progress\tdone=8000000000\ttotal=8000000000\tanswer=0",
                          "return\tfunction=PLG_Uninstall2\tresult=0"));
}

TEST_F(UninstallerProgramTest, AnswerNoEndsWithZeroWithoutCallingThePlugin) {
  Install(fixtures::kRecordingPluginV150, Beside());
  for (const char* answer : {"n\n", "", "maybe\n"}) {
    fs::remove(Record());
    RunResult result = Run({Sky()}, answer);
    EXPECT_EQ(result.exit_code, 0) << answer;
    EXPECT_THAT(Events(), ElementsAre("PLG_Version", "PLG_Version", "PLG_GetProductName")) << answer;
    EXPECT_THAT(result.error, Not(HasSubstr("Removing")));
  }
}

TEST_F(UninstallerProgramTest, OptionsDecideQuestionsAndReports) {
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_RESULT", "7");
  struct Row {
    std::vector<std::string> arguments;
    bool asks;
    bool reports;
    std::string caller;
  } rows[] = {
      {{Sky()}, true, true, "Uninstaller.exe"},
      {{"-q", Sky()}, false, false, "Uninstaller.exe"},
      {{"-s", Sky()}, false, false, "Uninstaller.exe"},
      {{"-Q", "-S", Sky()}, false, false, "Uninstaller.exe"},
      {{"-quiet", Sky()}, false, false, "Uninstaller.exe"},  // a longer word counts, and goes whole
      {{"-u", Sky()}, false, true, "Updater.exe"},
      {{"-u", "-q", "-s", Sky()}, false, true, "Updater.exe"},  // update errors always show
  };
  for (const Row& row : rows) {
    fs::remove(Record());
    std::string shown = ::testing::PrintToString(row.arguments);
    RunResult result = Run(row.arguments, "yes\n");
    EXPECT_EQ(result.exit_code, 7) << shown << result.error;
    EXPECT_EQ(result.error.find("Are you sure") != std::string::npos, row.asks) << shown;
    bool update = row.caller == "Updater.exe";
    std::string report = update ? "Error: There was a problem during the update (7)"
                                : "Error: There was a problem during the uninstall (7)";
    EXPECT_EQ(result.error.find(report) != std::string::npos, row.reports) << shown << result.error;
    // Quiet and silent do not hide the progress display.
    EXPECT_THAT(result.error, HasSubstr((update ? "Updating " : "Removing ") + Sky())) << shown;
    const fixtures::RecordEntry* call = Find(update ? "PLG_Update2" : "PLG_Uninstall2");
    ASSERT_NE(call, nullptr) << shown;
    EXPECT_EQ(call->Get("game"), Sky()) << shown;
    EXPECT_EQ(call->Get("caller"), row.caller) << shown;
  }
}

TEST_F(UninstallerProgramTest, ANegativeResultIsShownSignedAndExitsModulo256) {
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_RESULT", "-5");
  RunResult result = Run({Sky()}, "y\n");
  EXPECT_EQ(result.exit_code, 251);
  EXPECT_THAT(result.error, HasSubstr("Error: There was a problem during the uninstall (-5)"));
}

TEST_F(UninstallerProgramTest, OptionsAreTakenOnlyAtTheFrontInTheirOrder) {
  Install(fixtures::kRecordingPluginV150, Beside());
  struct Row {
    std::vector<std::string> arguments;
    std::string game;
  } rows[] = {
      {{"-q", "-u", "D"}, "-u D"},  // quiet; "-u" comes too late
      {{"-s", "-q", "D"}, "-q D"},  // silent; "-q" comes too late
  };
  for (const Row& row : rows) {
    fs::remove(Record());
    RunResult result = Run(row.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_THAT(result.error, Not(HasSubstr("Are you sure")));
    const fixtures::RecordEntry* call = Find("PLG_Uninstall2");
    ASSERT_NE(call, nullptr) << row.game;
    EXPECT_EQ(call->Get("game"), row.game);
    EXPECT_EQ(call->Get("caller"), "Uninstaller.exe");
  }
}

TEST_F(UninstallerProgramTest, QuotesAreRemovedOnlyFromAQuotedArgument) {
  Install(fixtures::kRecordingPluginV150, Beside());
  std::string spaced = dir_.Join("sky lands/");
  fs::create_directories(spaced);
  struct Row {
    std::vector<std::string> arguments;
    std::string game;
  } rows[] = {
      {{"-q", "\"" + Sky() + "\""}, Sky()},
      {{"-q", spaced}, spaced},        // rebuilt in quotes, then unquoted
      {{"-q", "a\"b\"c"}, "a\"b\"c"},  // not starting with a quote: kept
  };
  for (const Row& row : rows) {
    fs::remove(Record());
    RunResult result = Run(row.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.error;
    const fixtures::RecordEntry* call = Find("PLG_Uninstall2");
    ASSERT_NE(call, nullptr) << row.game;
    EXPECT_EQ(call->Get("game"), row.game);
  }
}

TEST_F(UninstallerProgramTest, TheProductNameComesFromThePluginOnlyInRange) {
  Install(fixtures::kRecordingPluginV150, Beside());
  struct Row {
    std::string result;  // PLG_PRODUCT_NAME_RESULT
    std::string product;
  } rows[] = {{"0", Sky()}, {"256", Sky()}, {"1000", Sky()}, {"Sky Lands", "Sky Lands"}};
  for (const Row& row : rows) {
    fs::remove(Record());
    auto saved = environment_;
    Set("PLG_PRODUCT_NAME_RESULT", row.result);
    RunResult result = Run({Sky()}, "y\n");
    environment_ = saved;
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_THAT(result.error, HasSubstr("Are you sure you want to uninstall " + row.product + "?"))
        << row.result;
    EXPECT_THAT(result.error, HasSubstr("Removing " + row.product)) << row.result;
    EXPECT_THAT(result.error, Not(HasSubstr("Name The Caller Must Not Show"))) << row.result;
    const fixtures::RecordEntry* call = Find("PLG_Uninstall2");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Get("game"), Sky());  // the plug-in still gets the folder
  }
}

// A plug-in that fills the whole name buffer without a terminator: the name
// is its first 255 bytes, nothing read past the buffer.
TEST_F(UninstallerProgramTest, ANameThatFillsTheWholeBufferIsCutToIt) {
  Install(fixtures::kRecordingPluginV150, Beside());
  Set("PLG_PRODUCT_NAME_FILL", "N");
  RunResult result = Run({Sky()}, "y\n");
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(result.error, HasSubstr("Are you sure you want to uninstall " + std::string(255, 'N') + "?"));
}

TEST_F(UninstallerProgramTest, OldPluginsTakeTheGameInfoFile) {
  Install(fixtures::kRecordingPluginV120, Beside());
  // Without the file: the box and -1, the plug-in is not called.
  RunResult missing = Run({"-q", Sky()});
  EXPECT_EQ(missing.exit_code, 255);
  EXPECT_THAT(missing.error, HasSubstr("Error: Unable to locate the game info"));
  EXPECT_THAT(Events(), ElementsAre("PLG_Version", "PLG_Version"));

  fs::remove(Record());
  testing_support::WriteFile(dir_.Join("sky/Uninstaller.ini"), "[Game]\r\nId=sky\r\n");
  RunResult present = Run({"-q", Sky()});
  EXPECT_EQ(present.exit_code, 0) << present.error;
  const fixtures::RecordEntry* call = Find("PLG_Uninstall2");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Get("game"), "[Game]\r\nId=sky\r\n");

  // Without a separator in the argument no file is needed.
  fs::remove(Record());
  RunResult plain = Run({"-q", "sky"});
  EXPECT_EQ(plain.exit_code, 0) << plain.error;
  call = Find("PLG_Uninstall2");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Get("game"), "sky");
}

TEST_F(UninstallerProgramTest, AGameInfoFileThatCannotBeReadIsAnError) {
  Install(fixtures::kRecordingPluginV120, Beside());
  std::string ini = dir_.Join("sky/Uninstaller.ini");
  testing_support::WriteFile(ini, "[Game]\r\n");
  ASSERT_EQ(chmod(ini.c_str(), 0), 0);
  ASSERT_NO_FATAL_FAILURE(DropRoot({"", "game", "sky", "data", "data/Veltrane"}));
  RunResult result = Run({"-q", Sky()});
  EXPECT_EQ(result.exit_code, 252) << result.error;
  EXPECT_THAT(result.error, HasSubstr("Error: Cannot open file"));
  EXPECT_THAT(Events(), Not(::testing::Contains("PLG_Uninstall2")));
}

TEST_F(UninstallerProgramTest, APluginOlderThan84EndsWithMinusTwoSilently) {
  Install(fixtures::kRecordingPluginV83, Beside());
  RunResult result = Run({Sky()}, "y\n");
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_THAT(result.error, Not(HasSubstr("Error")));
  EXPECT_THAT(Events(), ElementsAre("PLG_Version", "PLG_Version"));
}

TEST_F(UninstallerProgramTest, APluginThatCannotBeFoundIsAnErrorBox) {
  RunResult result = Run({Sky()}, "y\n");
  EXPECT_EQ(result.exit_code, 252);
  // The box's text, then the last failure's reason and the log's place; the
  // bootstrap's status lines come before it.
  EXPECT_THAT(result.error,
              ::testing::EndsWith("\nError: DLL not loaded for PLG_Version\n\n"
                                  "The package host could not be checked: SocketError:Connection "
                                  "Refused (10061 - 127.0.0.1) - http://" +
                                  std::string(build_config::kUpdateHost) +
                                  "/plugin/url.cert\nDetails: " + LogFile() + "\n"));
  EXPECT_THAT(testing_support::ReadFile(LogFile()), HasSubstr("The package host could not be checked: "));
  // Silent: the same exit code, no box.
  RunResult silent = Run({"-s", Sky()});
  EXPECT_EQ(silent.exit_code, 252);
  EXPECT_THAT(silent.error, Not(HasSubstr("Error")));
}

TEST_F(UninstallerProgramTest, APluginWithoutAFunctionIsAnErrorBox) {
  Install(fixtures::kRecordingPluginNoVersion, Beside());
  RunResult result = Run({"-q", Sky()});
  EXPECT_EQ(result.exit_code, 252);
  EXPECT_THAT(result.error, ::testing::EndsWith("\nError: Cannot load function: PLG_Version\n"));
}

TEST_F(UninstallerProgramTest, ThePluginIsFoundInItsRegisteredAndPerUserFolders) {
  std::string registered = dir_.Join("registered");
  std::string library = testing_support::NativePath(registered + "/npvtxact.dll");
  Install(fixtures::kRecordingPluginV151, library);
  std::optional<testing_support::ScopedClassIcon> icon;
  icon.emplace(build_config::kPluginClassId, library + ",0");
  RunResult first = Run({"-q", Sky()});
  EXPECT_EQ(first.exit_code, 0) << first.error;
  auto loads = fixtures::ReadPluginRecord(Record());
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads[0].event, "load");
  EXPECT_EQ(loads[0].Get("path"), library);

  // A higher per-user copy wins over the registered one.
  fs::remove(Record());
  Install(fixtures::kRecordingPluginV150, PerUser());
  fs::remove(library);
  Install(fixtures::kRecordingPluginV120, library);
  RunResult second = Run({"-q", "sky"});
  EXPECT_EQ(second.exit_code, 0) << second.error;
  loads = fixtures::ReadPluginRecord(Record());
  std::vector<std::string> paths;  // both compared, then the winner loaded
  for (const auto& entry : loads)
    if (entry.event == "load") paths.push_back(entry.Get("path"));
  EXPECT_THAT(paths, ElementsAre(library, PerUser(), PerUser()));

  // Only in the per-user folder.
  fs::remove(Record());
  icon.reset();
  RunResult third = Run({"-q", Sky()});
  EXPECT_EQ(third.exit_code, 0) << third.error;
  loads = fixtures::ReadPluginRecord(Record());
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads[0].Get("path"), PerUser());
}

TEST_F(UninstallerProgramTest, TheUpdaterNameSelectsUpdateModeInPlace) {
  Install(fixtures::kRecordingPluginV150, Beside());
  for (const char* name : {"updater", "GameUpdate.exe"}) {
    fs::remove(Record());
    std::string link = LinkProgram(name);
    RunResult result = Run({}, "", link);
    EXPECT_EQ(result.exit_code, 0) << name << result.error;
    EXPECT_THAT(result.error, Not(HasSubstr("Are you sure")));
    EXPECT_THAT(result.error, HasSubstr("Updating " + GameFolder()));
    const fixtures::RecordEntry* call = Find("PLG_Update2");
    ASSERT_NE(call, nullptr) << name;
    EXPECT_EQ(call->Get("game"), GameFolder());  // no relaunch: the program's own folder
    EXPECT_EQ(call->Get("caller"), "Updater.exe");
    EXPECT_TRUE(fs::is_empty(dir_.Join("tmp"))) << name;
  }
  // "-u" alone: the same from the uninstaller's name.
  fs::remove(Record());
  RunResult result = Run({"-u"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  ASSERT_NE(Find("PLG_Update2"), nullptr);
  EXPECT_EQ(Find("PLG_Update2")->Get("game"), GameFolder());
  EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));
}

// "-h", "--help" and "--version" alone print to standard output and end
// with 0, under either name; no plug-in is looked for, nothing is asked or
// copied. With anything else beside them they are a game argument as before.
TEST_F(UninstallerProgramTest, HelpAndVersionAloneArePrintedUnderEitherName) {
  Install(fixtures::kRecordingPluginV150, Beside());
  std::string updater = LinkProgram("updater");
  struct Row {
    std::string program;
    std::string name;
    std::string argument;
    std::string starts;
  } rows[] = {
      {Program(), "uninstaller", "--help", "usage: uninstaller [-u] [-q] [-s] [GAME-FOLDER]\n"},
      {Program(), "uninstaller", "-h", "usage: uninstaller [-u] [-q] [-s] [GAME-FOLDER]\n"},
      {updater, "updater", "--help", "usage: updater [-u] [-q] [-s] [GAME-FOLDER]\n"},
      {Program(), "uninstaller", "--version", "uninstaller " + std::string(build_config::kVersion) + "\n"},
      {updater, "updater", "--version", "updater " + std::string(build_config::kVersion) + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " " + row.argument);
    RunResult result = Run({row.argument}, "y\n", row.program);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.rfind(row.starts, 0), 0u) << result.output;
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(fs::exists(Record()));  // the plug-in was not even loaded
    EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));
  }
  RunResult usage = Run({"--help"}, "", updater);
  EXPECT_THAT(usage.output, HasSubstr("Updates the game in GAME-FOLDER"));
  EXPECT_THAT(usage.output, HasSubstr("\n  -4  an error stopped the program\n"));
  EXPECT_THAT(usage.output, HasSubstr("\n  VELTRANE_LOG "));
  EXPECT_THAT(Run({"--help"}).output, HasSubstr("Removes the game in GAME-FOLDER"));

  // Not alone: the old reading, a game argument (here after -q).
  RunResult quiet = Run({"-q", "--help"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.error;
  EXPECT_EQ(quiet.output, "");
  ASSERT_NE(Find("PLG_Uninstall2"), nullptr);
  EXPECT_EQ(Find("PLG_Uninstall2")->Get("game"), "--help");
}

// Started with no game argument, the uninstaller copies itself into a new
// private folder in $TMPDIR and the copy (replacing the process) does the
// work: beside the copy there is no plug-in, so it uses the per-user one,
// while the program in the game folder would have used its own (higher)
// copy. A library another user left in the shared $TMPDIR, where the copy
// used to be made, is never looked at; the copy removes itself and its
// folder as it ends.
TEST_F(UninstallerProgramTest, WithoutAnArgumentTheCopyInTheTemporaryFolderDoesTheWork) {
  Install(fixtures::kRecordingPluginV151, Beside());
  Install(fixtures::kRecordingPluginV150, PerUser());
  std::string planted = dir_.Join("tmp/npvtxact.dll");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir_.Join("tmp").c_str(), 01777), 0);  // shared, as /tmp
  std::string source = dir_.Join("v151.dll");            // the other user may not enter the build tree
  Install(fixtures::kRecordingPluginV151, source);
  ASSERT_EQ(testing_support::RunUnprivileged([&] {
              std::error_code error;
              fs::copy_file(source, planted, error);
              return error ? 1 : 0;
            }),
            0);
  Set("PLG_RESULT", "9");
  struct Row {
    std::vector<std::string> arguments;
    std::string input;
    bool asks;
    bool reports;
  } rows[] = {
      {{}, "y\n", true, true},
      {{"-q"}, "", false, false},  // "-q " is passed on: nothing is asked
      {{"-s"}, "", false, false},
  };
  for (const Row& row : rows) {
    fs::remove(Record());
    std::string shown = ::testing::PrintToString(row.arguments);
    RunResult result = Run(row.arguments, row.input);
    EXPECT_EQ(result.exit_code, 9) << shown << result.error;  // the copy's own exit code
    EXPECT_EQ(
        result.error.find("Are you sure you want to uninstall " + GameFolder() + "?") != std::string::npos,
        row.asks)
        << shown << result.error;
    EXPECT_EQ(result.error.find("There was a problem during the uninstall (9)") != std::string::npos,
              row.reports)
        << shown;
    auto record = fixtures::ReadPluginRecord(Record());
    ASSERT_FALSE(record.empty()) << shown;
    EXPECT_EQ(record[0].Get("path"), PerUser()) << shown;
    EXPECT_EQ(record[0].Get("pid"), std::to_string(result.pid)) << shown;
    EXPECT_THAT(record[0].Get("exe"), IsCopyIn(dir_.Join("tmp"), result.pid)) << shown;
    for (const auto& entry : record) EXPECT_NE(entry.Get("path"), planted) << shown;
    const fixtures::RecordEntry* call = Find("PLG_Uninstall2");
    ASSERT_NE(call, nullptr) << shown;
    EXPECT_EQ(call->Get("game"), GameFolder());
    EXPECT_EQ(call->Get("caller"), "Uninstaller.exe");
    // Only the planted file is left in the temporary folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.Join("tmp"))) left.push_back(entry.path().string());
    EXPECT_THAT(left, ElementsAre(planted)) << shown;
  }
}

// A library another user put beside the program, in a game folder everyone
// may write, would run as root: it is refused and the genuine per-user copy
// is used, even though the planted one claims a higher version.
TEST_F(UninstallerProgramTest, APluginPlantedByAnotherUserIsNotLoaded) {
  Install(fixtures::kRecordingPluginV150, PerUser());
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir_.Join("game").c_str(), 0777), 0);
  std::string source = dir_.Join("v151.dll");  // the other user may not enter the build tree
  Install(fixtures::kRecordingPluginV151, source);
  ASSERT_EQ(testing_support::RunUnprivileged([&] {
              std::error_code error;
              fs::copy_file(source, Beside(), error);
              return error ? 1 : 0;
            }),
            0);
  RunResult result = Run({"-q", Sky()});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_THAT(result.error,
              HasSubstr("Not loading " + Beside() + ": " + Beside() + " belongs to another user\n"));
  std::vector<std::string> paths;
  for (const auto& entry : fixtures::ReadPluginRecord(Record()))
    if (entry.event == "load") paths.push_back(entry.Get("path"));
  EXPECT_THAT(paths, ElementsAre(PerUser()));
  ASSERT_NE(Find("PLG_Uninstall2"), nullptr);
}

// The copy's folder reaches it in the environment; a program that is not a
// relaunched copy ignores a folder named there and stays where it is.
TEST_F(UninstallerProgramTest, AProgramInTheGameFolderNeverRemovesItself) {
  Install(fixtures::kRecordingPluginV150, Beside());
  ASSERT_EQ(chmod(dir_.Join("game").c_str(), 0700), 0);
  Set("VELTRANE_RELAUNCH_FOLDER", dir_.Join("game"));
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-q", Sky()}, {"-u"}}) {
    RunResult result = Run(arguments);
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_TRUE(fs::is_regular_file(Program()));
  }
}

TEST_F(UninstallerProgramTest, AnUnwritableTemporaryFolderSendsTheCopyToTheFallback) {
  Install(fixtures::kRecordingPluginV150, PerUser());
  // The program runs as an unprivileged user: $TMPDIR (root's) is not
  // writable for it, the data folder is.
  ASSERT_NO_FATAL_FAILURE(DropRoot({"", "game", "data/Veltrane", "tmp"}, {"data"}));
  RunResult result = Run({"-q"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));
  EXPECT_TRUE(fs::is_empty(dir_.Join("data/temp")));  // the copy removed itself
  auto record = fixtures::ReadPluginRecord(Record());
  ASSERT_GE(record.size(), 1u) << result.error << result.output;
  EXPECT_EQ(record[0].Get("pid"), std::to_string(result.pid));
  EXPECT_THAT(record[0].Get("exe"), IsCopyIn(dir_.Join("data/temp"), result.pid));
  bool called = false;
  for (const auto& entry : record)
    if (entry.event == "PLG_Uninstall2") called = entry.Get("game") == GameFolder();
  EXPECT_TRUE(called);
}

TEST_F(UninstallerProgramTest, WhenNoCopyCanBeMadeTheProgramRunsInPlace) {
  // The user may run the program but not read it, so it cannot be copied.
  Install(fixtures::kRecordingPluginV150, Beside());
  ASSERT_NO_FATAL_FAILURE(DropRoot({"", "game", "data", "data/Veltrane"}, {"tmp"}));
  ASSERT_EQ(chmod(Program().c_str(), 0111), 0);
  RunResult result = Run({"-q"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(fs::is_empty(dir_.Join("tmp")));  // nothing left of the attempt
  auto record = fixtures::ReadPluginRecord(Record());
  ASSERT_FALSE(record.empty()) << result.error;
  EXPECT_EQ(record[0].Get("path"), Beside());  // the program in the game folder did it
  bool called = false;
  for (const auto& entry : record)
    if (entry.event == "PLG_Uninstall2") called = entry.Get("game") == GameFolder();
  EXPECT_TRUE(called);
}

}  // namespace
