// The Debian packages as a user gets them, unpacked into a temporary root:
// their control fields, what they hold, the installed programs' version and
// usage, the front-end module found from the installed uninstaller, the
// hardening of the programs, the man pages against the usage texts, plug-ins
// built against the installed header (pkg-config, find_package, the shipped
// example) and lintian's verdict.

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/packaging/unpacked_packages.h"
#include "tests/support/nginx_server.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using packaging_testing::Quote;
using packaging_testing::ReleaseTree;
using packaging_testing::Shell;
using packaging_testing::ShellResult;
using packaging_testing::UnpackedPackages;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::TempDir;
using testing_support::WriteFile;

// Package names as Debian knows them; they also name the folders under usr/share/doc.
const std::string kPrograms = "veltrane-uninstaller";
const std::string kFrontEnd = "veltrane-uninstaller-gtk";
const std::string kPluginDev = "veltrane-plugin-dev";
const std::string kDocs = "usr/share/doc/veltrane-uninstaller/";

// A plug-in that includes nothing but the installed header.
const char kTinyPlugin[] = R"(#include <plg_api.h>

PLG_EXPORT int PLG_Version(void) { return 151; }
PLG_EXPORT int PLG_GetProductName(const char* game, char* buffer, int buffer_size) {
  (void)game;
  if (buffer_size < 5) return 0;
  buffer[0] = 'T', buffer[1] = 'i', buffer[2] = 'n', buffer[3] = 'y', buffer[4] = 0;
  return 4;
}
static int Work(PLG_ProgressCallback progress, void* user) {
  uint64_t total = 1;
  return progress(total, total, 0, 0, user) == PLG_PROGRESS_CANCEL ? 1223 : 0;
}
PLG_EXPORT int PLG_Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress,
                              void* user, int reserved) {
  (void)game, (void)caller, (void)reserved;
  return Work(progress, user);
}
PLG_EXPORT int PLG_Update2(const char* game, const char* caller, PLG_ProgressCallback progress,
                           void* user, int reserved) {
  (void)game, (void)caller, (void)reserved;
  return Work(progress, user);
}
)";

// The test replaces @VERSION@ before it runs CMake, and EXACT then rejects a package config of
// another version. Strict C99 with -Werror turns a warning from the installed header into a failed
// build. Hidden visibility leaves only what PLG_EXPORT marks visible, and the empty prefix with
// the .dll suffix makes the file npvtxact.dll.
const char kTinyProject[] = R"(cmake_minimum_required(VERSION 3.20)
project(tiny LANGUAGES C)
find_package(VeltranePlugin @VERSION@ EXACT REQUIRED)
add_library(tiny MODULE tiny.c)
target_link_libraries(tiny PRIVATE Veltrane::plugin)
target_compile_options(tiny PRIVATE -Wall -Wextra -Wpedantic -Werror)
set_target_properties(tiny PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF C_VISIBILITY_PRESET hidden
  PREFIX "" OUTPUT_NAME npvtxact SUFFIX .dll)
)";

// Unpacks the packages once for the whole suite and lets its tests share the result. GoogleTest
// makes a new fixture object for each test, so what is shared has to be static.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      packages_ = std::make_unique<UnpackedPackages>();
    } catch (const std::exception& e) {
      // Keeps the reason, so that each test can fail with it in SetUp instead of dereferencing a
      // null pointer.
      unpack_error_ = e.what();
    }
  }
  static void TearDownTestSuite() { packages_.reset(); }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test's body from running, so the tests may use packages_
    // without checking it.
    ASSERT_TRUE(packages_) << unpack_error_;
    ASSERT_TRUE(packages_->Has(kPrograms))
        << "no " << kPrograms << " in " << packaging_testing::PackageFolder();
  }

  // Static, so that lambdas without a capture can call it too, as the man page test does. Needs
  // packages_ to be set.
  static std::string Path(const std::string& relative) { return packages_->Path(relative); }
  // Already quoted for the shell: use it in command lines, and Path for file system calls.
  static std::string Program(const std::string& name) { return Quote(Path("usr/bin/" + name)); }

  // The release build has the graphical front-end module when CMake made a
  // target of that name.
  static bool FrontEndBuilt() {
    // CMake lists one folder for each target in this file. The leading slash keeps out a target
    // whose name only ends in the same letters.
    return testing_support::ReadFile(ReleaseTree() + "/CMakeFiles/TargetDirectories.txt")
               .find("/veltrane_gtk.dir") != std::string::npos;
  }

  static std::unique_ptr<UnpackedPackages> packages_;
  static std::string unpack_error_;
};
std::unique_ptr<UnpackedPackages> PackageTest::packages_;
std::string PackageTest::unpack_error_;

TEST_F(PackageTest, EachPackageHasTheProjectVersionAndSaysItIsADevelopmentBuild) {
  std::vector<std::string> expected{kPrograms, kPluginDev};
  if (FrontEndBuilt()) expected.push_back(kFrontEnd);
  // The count catches a package too many; the loop below catches one that is missing.
  EXPECT_EQ(packages_->Files().size(), expected.size());
  for (const std::string& package : expected) {
    SCOPED_TRACE(package);
    ASSERT_TRUE(packages_->Has(package));
    EXPECT_EQ(packages_->Field(package, "Version"), CC_PROJECT_VERSION);
    EXPECT_THAT(packages_->Field(package, "Description"), HasSubstr("This is a development build"));
    EXPECT_TRUE(fs::exists(Path("usr/share/doc/" + package + "/copyright")));
    EXPECT_TRUE(fs::exists(Path("usr/share/doc/" + package + "/changelog.gz")));
  }
  // The package holds a header, text and examples but no machine code, so one build serves all
  // architectures.
  EXPECT_EQ(packages_->Field(kPluginDev, "Architecture"), "all");
}

TEST_F(PackageTest, ProgramsDependOnTheLibrariesTheyLinkAndRecommendTheFrontEndWhenItIsBuilt) {
  std::string depends = packages_->Field(kPrograms, "Depends");
  // The opening parenthesis belongs to the check: it demands a version bound, as in "libc6 (>=
  // 2.34)", and keeps longer names such as "libc6-dev" from matching.
  for (const char* library : {"libc6 (", "liblzma5 (", "libssl3 (", "zlib1g ("})
    EXPECT_THAT(depends, HasSubstr(library));
  if (FrontEndBuilt()) {
    EXPECT_EQ(packages_->Field(kPrograms, "Recommends"), kFrontEnd);
    // An exact version, so that the module is never installed beside programs from another build.
    EXPECT_THAT(packages_->Field(kFrontEnd, "Depends"),
                HasSubstr(kPrograms + " (= " + CC_PROJECT_VERSION + ")"));
  } else {
    // With no module built, the field must be absent; Field gives an empty string for that.
    EXPECT_EQ(packages_->Field(kPrograms, "Recommends"), "");
  }
}

TEST_F(PackageTest, HoldsTheProgramsTheirManPagesTheDocumentationAndThePluginInterface) {
  const std::vector<std::string> files{"usr/bin/uninstaller",
                                       "usr/bin/publisher",
                                       "usr/share/man/man1/uninstaller.1.gz",
                                       "usr/share/man/man1/updater.1.gz",
                                       "usr/share/man/man1/publisher.1.gz",
                                       kDocs + "plugin-authors.md",
                                       kDocs + "CHANGELOG.md",
                                       kDocs + "examples/plugin/reference_plugin.c",
                                       kDocs + "examples/plugin/CMakeLists.txt",
                                       "usr/include/veltrane/plg_api.h",
                                       "usr/share/pkgconfig/veltrane-plugin.pc",
                                       "usr/share/cmake/VeltranePlugin/VeltranePluginConfig.cmake"};
  // symlink_status does not follow links, so a link, even one to a good file, does not pass for
  // the file itself.
  for (const std::string& file : files)
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(file)))) << file;
  // Where the programs look for it, relative to their own folder.
  if (FrontEndBuilt()) {
    EXPECT_TRUE(fs::is_regular_file(Path("usr/lib/veltrane/libveltrane-gtk.so")));
  }
  // A link, so that the one program sees its update name.
  ASSERT_TRUE(fs::is_symlink(Path("usr/bin/updater")));
  // The target is relative, so the link works in the unpacked root as well as under /usr.
  EXPECT_EQ(fs::read_symlink(Path("usr/bin/updater")), "uninstaller");
}

TEST_F(PackageTest, InstalledPublisherPrintsItsCommands) {
  for (const char* ask : {"--help", "help"}) {
    ShellResult help = Shell(Quote(Path("usr/bin/publisher")) + " " + ask);
    EXPECT_EQ(help.status, 0) << ask << ": " << help.output;
    EXPECT_THAT(help.output, HasSubstr("usage: publisher <command>"));
    // The line break, two spaces and trailing space make sure that the command has its own entry
    // in the list and is not merely mentioned in a sentence.
    for (const char* command : {"keygen", "sign", "pack", "verify", "cert", "ver"})
      EXPECT_THAT(help.output, HasSubstr("\n  " + std::string(command) + " ")) << ask;
  }
}

// Standard output alone, exit code 0, for the whole command line being the
// question.
TEST_F(PackageTest, InstalledProgramsPrintTheirVersionAndUsageOnStandardOutput) {
  struct Case {
    const char* program;
    const char* argument;
    std::string output;
    bool whole;  // else the output's start
  };
  const Case cases[] = {
      {"uninstaller", "--version", "uninstaller " CC_PROJECT_VERSION "\n", true},
      {"updater", "--version", "updater " CC_PROJECT_VERSION "\n", true},
      {"publisher", "--version", "publisher " CC_PROJECT_VERSION "\n", true},
      {"uninstaller", "--help",
       "usage: uninstaller [-u] [-q] [-s] [GAME-FOLDER]\n       uninstaller -h | --help | --version\n",
       false},
  };
  for (const Case& c : cases) {
    std::string command = Program(c.program) + " " + c.argument;
    SCOPED_TRACE(command);
    // The inner redirection drops standard error, so what is left in the output was written to
    // standard output.
    ShellResult out = Shell("{ " + command + " 2>/dev/null; }");
    EXPECT_EQ(out.status, 0);
    if (c.whole)
      EXPECT_EQ(out.output, c.output);
    else
      EXPECT_THAT(out.output, StartsWith(c.output));
    // The reverse check: with standard output dropped, anything that Shell still collects came
    // from standard error, and there must be nothing.
    EXPECT_THAT(Shell("{ " + command + " >/dev/null; }").output, IsEmpty());
  }
}

// The module of the -gtk package lies where the installed uninstaller looks,
// <prefix>/bin/../lib/veltrane/. Asked for the windows without a display,
// the program loads it (the toolkit comes in with it: the program itself
// does not link it) and still speaks on the terminal.
TEST_F(PackageTest, InstalledUninstallerLoadsTheFrontEndModuleAndFallsBackToTheTerminalWithoutADisplay) {
  if (!FrontEndBuilt()) GTEST_SKIP() << "the release build has no front-end module";
  EXPECT_TRUE(fs::is_regular_file(Path("usr/bin/../lib/veltrane/libveltrane-gtk.so")));
  TempDir home;
  testing_support::RefusingPort proxy;  // no update server answers, whoever serves the update host
  // Nothing inherited: no display, no module named, no proxy bypass.
  std::string environment =
      "env -i PATH=/usr/bin:/bin HOME=" + Quote(home.path()) + " XDG_DATA_HOME=" + Quote(home.Join("data")) +
      " XDG_CONFIG_HOME=" + Quote(home.Join("config")) + " TMPDIR=" + Quote(home.path()) +
      " VELTRANE_REGISTRY=" + Quote(home.Join("registry.reg")) +
      " http_proxy=127.0.0.1:" + std::to_string(proxy.port());
  // The game folder is never created, and the empty standard input gives any question an immediate
  // end of file instead of a wait.
  std::string run = Program("uninstaller") + " -q " + Quote(home.Join("game/")) + " </dev/null";
  // The terminal run is the control: it must end in the same way but without the toolkit in the
  // process.
  for (auto [form, loads_toolkit] : {std::pair{"gtk", true}, std::pair{"terminal", false}}) {
    SCOPED_TRACE(form);
    std::string chosen = environment + " VELTRANE_UI=" + form + " ";
    ShellResult ended = Shell(chosen + run);
    // A process hands on only the low 8 bits of its exit code, so -4 is seen as 256 - 4 = 252.
    EXPECT_EQ(ended.status, 252);  // -4: no plug-in anywhere
    // The box's text, then the reason of the last failure and the log's place.
    EXPECT_THAT(ended.output, HasSubstr("Error: DLL not loaded for PLG_Version\n\n"));
    EXPECT_THAT(ended.output, HasSubstr("\nDetails: " + home.path() + "/.local/state/Veltrane/log.txt\n"));
    // Runs the program a second time with the dynamic loader's trace on. The trace goes to
    // standard error, so the program's own output can be dropped. The space after the file name
    // ends it, so a longer name does not match.
    std::string loaded = Shell("{ " + chosen + "LD_DEBUG=files " + run + " >/dev/null; }").output;
    EXPECT_EQ(loaded.find("file=libgtk-3.so.0 ") != std::string::npos, loads_toolkit);
  }
}

// As Debian builds them: full RELRO with immediate binding, position
// independent, stack protector, fortified libc calls.
TEST_F(PackageTest, ProgramsAreHardened) {
  // The updater needs no turn of its own, being a link to the uninstaller.
  for (const char* program : {"usr/bin/uninstaller", "usr/bin/publisher"}) {
    SCOPED_TRACE(program);
    std::string file = Quote(Path(program));
    EXPECT_THAT(Shell("readelf -lW " + file).output, HasSubstr("GNU_RELRO"));
    EXPECT_THAT(Shell("readelf -dW " + file).output, HasSubstr("BIND_NOW"));
    // A shared library is of type DYN too; the words in parentheses are what mark a
    // position-independent program.
    EXPECT_THAT(Shell("readelf -hW " + file).output, HasSubstr("DYN (Position-Independent Executable file)"));
    std::string symbols = Shell("nm -D " + file).output;
    // The program imports this function only if the compiler put stack checks into some of its
    // code.
    EXPECT_THAT(symbols, HasSubstr("__stack_chk_fail"));
    // Matches the checked variants of libc calls, such as __memcpy_chk@GLIBC. It does not match
    // __stack_chk_fail, where "_chk" is followed by an underscore and not by the version mark.
    EXPECT_THAT(symbols, HasSubstr("_chk@"));
  }
}

TEST_F(PackageTest, ManPagesRenderWithoutWarnings) {
  for (const char* page : {"uninstaller", "updater", "publisher"}) {
    SCOPED_TRACE(page);
    std::string file = Quote(Path("usr/share/man/man1/" + std::string(page) + ".1.gz"));
    // The rendered page is thrown away, so only the formatter's warnings are left to look at. The
    // fixed width keeps line breaks, and warnings about them, the same on every terminal.
    ShellResult warnings = Shell("{ MANWIDTH=80 man --warnings -E UTF-8 -l " + file + " >/dev/null; }");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_THAT(warnings.output, IsEmpty());
    ShellResult text = Shell("MANWIDTH=80 man -E UTF-8 -l " + file);
    // The line breaks on both sides ask for a heading that stands alone at the margin.
    for (const char* section : {"NAME", "SYNOPSIS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_THAT(text.output, HasSubstr(std::string("\n") + section + "\n"));
    EXPECT_THAT(text.output, HasSubstr("Veltrane " CC_PROJECT_VERSION));
  }
}

// The rendered page's section: from its heading to the next line that
// starts at the margin.
std::string Section(const std::string& page, const std::string& heading) {
  size_t start = page.find("\n" + heading + "\n");
  // An empty section makes the callers' substring checks fail, so a missing heading is noticed.
  if (start == std::string::npos) return "";
  // start is the line break before the heading, so this is the one after it: with start = 10 and
  // "NAME" in 11 to 14, end is 15. Each step of the loop then moves end to the close of the next
  // line, as long as that line is indented or empty.
  size_t end = start + heading.size() + 1;
  while (end + 1 < page.size() && (page[end + 1] == ' ' || page[end + 1] == '\n'))
    end = page.find('\n', end + 1);
  return page.substr(start, end - start);
}

// The entries of a usage text's list: the lines that start with `indent`
// and then a word, up to the next two spaces (or the end of the line).
std::vector<std::string> Entries(const std::string& text, const std::string& indent) {
  // An entry with its description on the same line is cut at the double space: with an indent of
  // two, "  -q  quiet" gives "-q". Without a double space the length runs past the end of the row
  // and substr stops there, giving the whole rest.
  std::vector<std::string> entries;
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    // The last line may lack its line break.
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(line, end - line);
    // The character after the indent must not be a space, so deeper lines, such as continued
    // descriptions, are not taken for entries.
    if (row.compare(0, indent.size(), indent) == 0 && row.size() > indent.size() && row[indent.size()] != ' ')
      entries.push_back(row.substr(indent.size(), row.find("  ", indent.size()) - indent.size()));
    line = end + 1;
  }
  return entries;
}

// A missing heading gives an empty text, from which Entries finds nothing; the callers' count
// checks then fail.
std::string After(const std::string& text, const std::string& heading) {
  size_t at = text.find(heading);
  return at == std::string::npos ? "" : text.substr(at + heading.size());
}

// Unlike After, this returns the whole text when the end mark is missing, because find then gives
// npos.
std::string Before(const std::string& text, const std::string& end) { return text.substr(0, text.find(end)); }

// Each page names every option, exit code and environment variable that the
// installed program's usage text lists, and publisher's every command.
TEST_F(PackageTest, ManPagesNameWhatTheUsageTextsList) {
  auto render = [](const std::string& page) {
    return Shell("MANWIDTH=80 man -E UTF-8 -l " + Quote(Path("usr/share/man/man1/" + page + ".1.gz"))).output;
  };
  const std::string tag = "\n       ";  // where a list entry of a rendered page starts
  for (const char* program : {"uninstaller", "updater"}) {
    SCOPED_TRACE(program);
    std::string usage = Shell(Program(program) + " --help").output;
    std::string page = render(program);
    std::vector<std::string> options = Entries(Before(After(usage, "Options"), "\n\n"), "  ");
    // Cut before the "any other" line, which has the form of an entry but names no code.
    std::string exit_codes = Before(After(usage, "Exit codes"), "\n  any other");
    // The 0 is indented one space deeper than the negative codes, to line up with their digits.
    // Entries skips lines with a deeper indent, so the two calls do not pick up the same line
    // twice.
    std::vector<std::string> codes = Entries(exit_codes, "   ");  // 0
    for (const std::string& negative : Entries(exit_codes, "  ")) codes.push_back(negative);
    std::vector<std::string> variables = Entries(After(usage, "Environment:"), "  ");
    // The counts guard the parsing itself: if the layout of the usage text changed and no entries
    // were found, the loops below would check nothing and pass.
    EXPECT_GE(options.size(), 5U);
    EXPECT_EQ(codes.size(), 5U);
    EXPECT_GE(variables.size(), 10U);
    // The tag asks for the option at the start of a list entry, so a mention inside a paragraph is
    // not enough.
    for (const std::string& option : options) EXPECT_THAT(Section(page, "OPTIONS"), HasSubstr(tag + option));
    for (const std::string& code : codes) EXPECT_THAT(Section(page, "EXIT STATUS"), HasSubstr(tag + code));
    for (const std::string& variable : variables)
      EXPECT_THAT(Section(page, "ENVIRONMENT"), HasSubstr(tag + variable));
  }
  std::string usage = Shell(Program("publisher") + " help").output;
  std::vector<std::string> commands = Entries(After(usage, "commands:"), "  ");
  EXPECT_GE(commands.size(), 9U);
  // Justified lines may spread their words: compare with single spaces.
  std::string synopsis;
  // Drops a space that follows another space: "publisher  sign   FILE" becomes "publisher sign
  // FILE".
  for (char c : Section(render("publisher"), "SYNOPSIS"))
    if (c != ' ' || synopsis.empty() || synopsis.back() != ' ') synopsis += c;
  // An entry may carry its arguments, so only its first word is compared: "sign KEY FILE" is
  // looked up as "publisher sign".
  for (const std::string& command : commands)
    EXPECT_THAT(synopsis, HasSubstr("publisher " + command.substr(0, command.find(' '))));
}

// A built plug-in loaded for real: its version, and the four functions the
// program calls, exported.
int LoadedVersion(const std::string& library) {
  // RTLD_NOW resolves every function at once, so a plug-in with an undefined one fails here and
  // not in a later call. RTLD_LOCAL keeps its names out of the lookups of libraries loaded after
  // it, which export the same names.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << dlerror();
    return -1;
  }
  // Goes through all four names even after a failure, so one run shows every missing export.
  for (const char* name : {"PLG_Version", "PLG_GetProductName", "PLG_Uninstall2", "PLG_Update2"})
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  auto version = reinterpret_cast<int (*)()>(dlsym(module, "PLG_Version"));
  // Has to be called before dlclose, which may unmap the function's code.
  int result = version != nullptr ? version() : -1;
  dlclose(module);
  return result;
}

TEST_F(PackageTest, PluginsBuildAgainstTheInstalledInterface) {
  TempDir work;
  WriteFile(work.Join("tiny.c"), kTinyPlugin);
  std::string project = kTinyProject;
  // The placeholder is 9 characters long, the count given to replace.
  project.replace(project.find("@VERSION@"), 9, CC_PROJECT_VERSION);
  WriteFile(work.Join("CMakeLists.txt"), project);
  std::string prefix = " -DCMAKE_PREFIX_PATH=" + Quote(Path("usr"));
  // The && keeps a failed configure step as the result, and its output is what the test then
  // prints. Each caller passes a build tree of its own, so no cache is carried from one case to
  // another.
  auto cmake_build = [&](const std::string& source, const std::string& tree, const std::string& options) {
    return Shell("cmake -S " + Quote(source) + " -B " + Quote(tree) + prefix + options +
                 " && cmake --build " + Quote(tree));
  };

  struct Case {
    const char* how;
    // Kept as a function so that the build runs inside the loop, under the trace that names its
    // case.
    std::function<ShellResult()> build;
    std::string library;
    int version;
  };
  // PKG_CONFIG_LIBDIR replaces the default search folders instead of adding to them, so a copy
  // installed on the machine cannot be found by mistake.
  std::string pkg_config = "PKG_CONFIG_LIBDIR=" + Quote(Path("usr/share/pkgconfig")) + " pkg-config";
  // The first two cases compile the tiny plug-in, which returns 151. The shipped example gets 152
  // on the command line, so its result also shows that the option reaches the code.
  std::vector<Case> cases{
      {"pkg-config",
       [&] {
         return Shell("cc -std=c99 -Wall -Wextra -Wpedantic -Werror -fPIC -shared -fvisibility=hidden $(" +
                      pkg_config + " --cflags veltrane-plugin) -o " + Quote(work.Join("pc.dll")) + " " +
                      Quote(work.Join("tiny.c")));
       },
       work.Join("pc.dll"), 151},
      {"find_package", [&] { return cmake_build(work.path(), work.Join("tree"), ""); },
       work.Join("tree/npvtxact.dll"), 151},
      {"the shipped example",
       [&] {
         return cmake_build(Path(kDocs + "examples/plugin"), work.Join("example"),
                            " -DREFERENCE_PLUGIN_VERSION=152");
       },
       work.Join("example/npvtxact.dll"), 152},
  };
  ShellResult version = Shell(pkg_config + " --modversion veltrane-plugin");
  EXPECT_EQ(version.output, CC_PROJECT_VERSION "\n");
  // The include path has to lie in the unpacked root, so the .pc file must not have a fixed /usr
  // in it.
  EXPECT_THAT(Shell(pkg_config + " --cflags veltrane-plugin").output, HasSubstr(Path("usr/")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ShellResult built = c.build();
    // Stops the test here, because there would be no library to load.
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(LoadedVersion(c.library), c.version);
  }
}

TEST_F(PackageTest, LintianFindsNoErrors) {
  if (testing_support::FindProgram("lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  std::string debs;
  // All packages go to lintian in one call, so it sees them together.
  for (const auto& [package, file] : packages_->Files()) debs += " " + Quote(file);
  // With --fail-on error the exit status reports errors but not warnings. Turning off the display
  // limit shows every occurrence of a tag in the failure text.
  ShellResult lint = Shell("lintian --fail-on error --no-tag-display-limit" + debs);
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_THAT(lint.output, Not(HasSubstr("E: "))) << lint.output;
}

}  // namespace
