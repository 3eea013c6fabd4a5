// The key configuration refuses a key file it may not read. Root reads
// everything, so the configuration step runs as an unprivileged user, on a
// copy of the script: the source tree may be closed to other users.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

TEST(SigningKeysConfigTest, UnreadableKeyFileStopsTheConfiguration) {
  testing_support::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the unprivileged user may enter and write
  const std::string key = dir.Join("package.pub.pem");
  fs::copy_file(CC_SOURCE_DIR "/keys/dev/package-signing.pub.pem", key);
  fs::permissions(key, fs::perms::none);
  const std::string script = dir.Join("SigningKeys.cmake");
  fs::copy_file(CC_SOURCE_DIR "/cmake/SigningKeys.cmake", script);
  const std::string output = dir.Join("output.txt");
  const std::string command = "cmake -DKEY_NAME=PACKAGE_SIGNING_KEY '-DKEY_FILE=" + key + "' -P '" + script +
                              "' > '" + output + "' 2>&1";
  // 0: the check failed, as it must; 1: it accepted the file.
  int code = testing_support::RunUnprivileged([&] { return std::system(command.c_str()) != 0 ? 0 : 1; });
  ASSERT_EQ(code, 0) << testing_support::ReadFile(output);
  // CMake wraps long messages: compare with the white space folded.
  std::string text;
  for (char c : testing_support::ReadFile(output)) {
    bool space = c == ' ' || c == '\n';
    if (!space || (!text.empty() && text.back() != ' ')) text += space ? ' ' : c;
  }
  EXPECT_NE(text.find("PACKAGE_SIGNING_KEY: key file '" + key + "' cannot be read (permission denied)"),
            std::string::npos)
      << text;
}

}  // namespace
