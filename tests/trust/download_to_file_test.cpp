// DownloadToFile against nginx on 127.0.0.1, with files signed by the real
// publisher, in real temporary folders. The full disk is a child process
// with a file-size limit (SIGXFSZ ignored, so writes just come up short).

#include "trust/download_to_file.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/cc_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/private_registry.h"
#include "tests/support/server_logs.h"
#include "tests/support/signed_files.h"
#include "tests/support/start_or_skip.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing_support::Exists;
using testing_support::NginxServer;
using testing_support::ReadFile;
using testing_support::Str;

class DownloadToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CC_START_INTO_OR_SKIP(nginx_, NginxServer);
    for (int i = 0; i < 3000; ++i) payload_ += static_cast<char>((i * 13 + i / 256) & 0xFF);
    testing_support::WriteFile(dir_.Join("payload.bin"), payload_);
    make_.Sign(dir_.Join("payload.bin"), nginx_->root() + "/good.sig");
    make_.Sign(dir_.Join("payload.bin"), nginx_->root() + "/forged.sig", make_.CertKey());
  }

  std::string Url(const std::string& name) const { return nginx_->url("/" + name); }

  bool Download(const std::string& path, const std::string& name, bool use_temporary, CCString* error) {
    return DownloadToFile(CCString(path.c_str()), CCString(Url(name).c_str()), use_temporary, 5, error);
  }

  testing_support::TempDir dir_;
  testing_support::PrivateRegistry registry_;  // straight to the test servers
  testing_support::SignedFiles make_{CC_PUBLISHER_PATH, std::string(CC_SOURCE_DIR) + "/keys/dev"};
  std::unique_ptr<NginxServer> nginx_;
  std::string payload_;
};

TEST_F(DownloadToFileTest, TheVerifiedPayloadStandsAtThePathAndNoTemporaryFileIsLeft) {
  // A missing folder is created by the open's own repair; an existing file
  // is replaced.
  for (bool existing : {false, true}) {
    std::string path = dir_.Join(existing ? "dest/npvtxact.dll" : "new/folder/npvtxact.dll");
    if (existing) {
      fs::create_directories(dir_.Join("dest"));
      testing_support::WriteFile(path, "the old copy");
    }
    CCString error("an earlier failure");
    EXPECT_TRUE(Download(path, "good.sig", true, &error)) << path;
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(path), payload_));
    EXPECT_FALSE(Exists(path + ".tmp"));
    EXPECT_FALSE(Exists(path + ".bak"));
    EXPECT_TRUE(error.IsEmpty());
  }
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 2), ElementsAre("GET /good.sig", "GET /good.sig"));
}

// A fetch that fails leaves the destination as it was and makes no ".tmp".
TEST_F(DownloadToFileTest, AFailedFetchTouchesNoFile) {
  struct Row {
    std::string name;
    std::string error;
  } rows[] = {
      {"forged.sig", "Signature check failed"},
      {"missing.sig",
       "HTTP::Exception::UnhandledResponse: Not Found (404 - 127.0.0.1) - " + Url("missing.sig")},
  };
  std::string path = dir_.Join("npvtxact.dll");
  testing_support::WriteFile(path, "the old copy");
  for (const Row& row : rows) {
    CCString error;
    EXPECT_FALSE(Download(path, row.name, true, &error));
    EXPECT_EQ(Str(error), row.error);
    EXPECT_EQ(ReadFile(path), "the old copy");
    EXPECT_FALSE(Exists(path + ".tmp"));
    EXPECT_FALSE(Download(path, row.name, true, nullptr));  // no error text: the same, silently
  }
}

// A folder in the way of "<path>.tmp" shows which file each form opens.
TEST_F(DownloadToFileTest, WithoutTheTemporaryFileTheDestinationItselfIsWritten) {
  std::string path = dir_.Join("npvtxact.dll");
  fs::create_directories(path + ".tmp/in-the-way");
  CCString error;
  EXPECT_FALSE(Download(path, "good.sig", true, &error));
  EXPECT_EQ(Str(error), "Unable to open " + path + ".tmp for write");
  EXPECT_FALSE(Exists(path));

  EXPECT_TRUE(Download(path, "good.sig", false, &error));
  EXPECT_TRUE(testing_support::SameBytes(ReadFile(path), payload_));
  EXPECT_TRUE(fs::is_directory(path + ".tmp/in-the-way"));
}

TEST_F(DownloadToFileTest, ADestinationThatCannotBeOpenedIsReported) {
  testing_support::WriteFile(dir_.Join("a-file"), "not a folder");
  std::string path = dir_.Join("a-file/npvtxact.dll");
  for (bool use_temporary : {true, false}) {
    CCString error;
    EXPECT_FALSE(Download(path, "good.sig", use_temporary, &error));
    EXPECT_EQ(Str(error), "Unable to open " + path + (use_temporary ? ".tmp" : "") + " for write");
  }
  EXPECT_EQ(ReadFile(dir_.Join("a-file")), "not a folder");
}

// The verified payload cannot replace the destination (here a folder
// stands at the path): the temporary file is removed and the call fails.
TEST_F(DownloadToFileTest, ATemporaryFileThatCannotBeMovedIntoPlaceIsRemoved) {
  std::string path = dir_.Join("npvtxact.dll");
  fs::create_directories(path + "/inside");
  EXPECT_FALSE(Download(path, "good.sig", true, nullptr));
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
  EXPECT_THAT(testing_support::NginxRequests(*nginx_, 1), ElementsAre("GET /good.sig"));
}

// A write that stores less than the whole payload (the disk is full after
// 1000 of its 3000 bytes) is never moved into place: the partial file is
// removed and the call fails; the old copy stays.
TEST_F(DownloadToFileTest, AShortWriteIsNeverMovedIntoPlace) {
  for (bool use_temporary : {true, false}) {
    std::string path = dir_.Join(use_temporary ? "a/npvtxact.dll" : "b/npvtxact.dll");
    fs::create_directories(fs::path(path).parent_path());
    testing_support::WriteFile(path, "the old copy");
    std::string report = dir_.Join("report");
    int code = testing_support::RunWithFileSizeLimit(1000, [&] {
      CCString error;
      bool ok = Download(path, "good.sig", use_temporary, &error);
      testing_support::WriteFile(report, Str(error));
      return ok ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the short write counted as done";
    std::string target = path + (use_temporary ? ".tmp" : "");
    EXPECT_EQ(ReadFile(report), "Unable to write " + target);
    EXPECT_FALSE(Exists(path + ".tmp"));
    if (use_temporary) {
      EXPECT_EQ(ReadFile(path), "the old copy");
    } else {
      EXPECT_FALSE(Exists(path));  // the partial file itself is gone
    }
  }
}

}  // namespace
