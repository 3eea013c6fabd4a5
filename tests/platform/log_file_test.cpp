// The run's log file: its place, its mode, no link followed, the rotation
// at the limit, and no credentials.

#include "platform/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
namespace log_file = platform::log_file;

class LogFileTest : public ::testing::Test {
 protected:
  std::string LogPath() const { return dir_.Join("state/Veltrane/log.txt"); }
  testing_support::TempDir dir_;
  testing_support::ScopedEnv env_{{{"XDG_STATE_HOME", dir_.Join("state")}, {"VELTRANE_LOG", std::nullopt}}};
};

TEST_F(LogFileTest, LinesAreAppendedToAnOwnerOnlyFile) {
  EXPECT_EQ(log_file::Path(), LogPath());
  log_file::Append("first");
  log_file::Append("second\nline");
  struct stat info {};
  ASSERT_EQ(stat(LogPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = testing_support::ReadFile(LogPath());
  EXPECT_THAT(text, ::testing::ContainsRegex("^[0-9-]+ [0-9:]+ \\[[0-9]+\\] first\n"));
  EXPECT_THAT(text, EndsWith("] second line\n"));  // one entry, one line

  testing_support::ScopedEnv home{{{"XDG_STATE_HOME", std::nullopt}, {"HOME", dir_.Join("home")}}};
  EXPECT_EQ(log_file::Path(), dir_.Join("home/.local/state/Veltrane/log.txt"));
}

TEST_F(LogFileTest, APlantedLinkIsNotWrittenThrough) {
  fs::create_directories(dir_.Join("state/Veltrane"));
  testing_support::WriteFile(dir_.Join("target"), "theirs\n");
  fs::create_symlink(dir_.Join("target"), LogPath());
  log_file::Append("mine");
  EXPECT_EQ(testing_support::ReadFile(dir_.Join("target")), "theirs\n");
  EXPECT_TRUE(fs::is_symlink(LogPath()));
}

TEST_F(LogFileTest, AFullLogBecomesTheOldOneReplacingTheOlder) {
  fs::create_directories(dir_.Join("state/Veltrane"));
  testing_support::WriteFile(LogPath() + ".old", "oldest\n");
  testing_support::WriteFile(LogPath(), std::string(log_file::kLogLimit - 10, 'x') + "\n");
  log_file::Append("past the limit");
  EXPECT_EQ(fs::file_size(LogPath() + ".old"), static_cast<uintmax_t>(log_file::kLogLimit - 9));
  EXPECT_THAT(testing_support::ReadFile(LogPath()), EndsWith("] past the limit\n"));
  EXPECT_LT(fs::file_size(LogPath()), 100u);
}

TEST_F(LogFileTest, NoCredentialsAreWritten) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"GET http://ann:secret@h.example/plugin/x.ver", "GET http://h.example/plugin/x.ver"},
      {"via proxy bob:pw@proxy.example:3128 refused", "via proxy proxy.example:3128 refused"},
      {"http://ann@h/a@b", "http://h/a@b"},
      {"nothing to hide: http://h/x?a=b", "nothing to hide: http://h/x?a=b"},
  };
  for (const Row& row : rows) EXPECT_EQ(log_file::WithoutCredentials(row.text), row.expected) << row.text;
  log_file::Append(std::string("GET http://ann:secret@h.example/ via bob:pw@p:3128"));
  EXPECT_THAT(testing_support::ReadFile(LogPath()), Not(HasSubstr("secret")));
  EXPECT_THAT(testing_support::ReadFile(LogPath()), Not(HasSubstr("pw@")));
}

}  // namespace
