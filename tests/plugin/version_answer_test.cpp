#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "plugin/plugin_update.h"

namespace {

// The reading of the version file's body, without a server: the cases the
// fuzz target's seeds start from.
TEST(ParseVersionAnswerTest, TheBodyGivesTheVersionAndThePackageURL) {
  const std::string built_in = std::string("http://") + build_config::kUpdateHost + "/plugin/npvtxact.dll.zs";
  struct Row {
    std::string request;
    std::string body;
    int version;
    std::string package;  // "" : the built-in package URL
  } rows[] = {
      {"http://h/a/b.ver?t=5", "153", 153, "http://h/a/npvtxact.dll.zs"},
      {"http://h/a/b.ver", "153:http://f/beta/x.sig", 153, "http://f/beta/x.zs"},
      {"http://h/a/b.ver", "153:http://f/beta/x.zs", 153, "http://f/beta/x.zs"},
      {"http://h/a/b.ver", "153:ftp://f/beta/x.zs", 153, ""},
      {"http://h/a/b.ver", "", 0, ""},
      {"b.ver", "153", 153, ""},  // a folder that is no http URL
  };
  for (const Row& row : rows) {
    int version = -1;
    CCString package;
    ParseVersionAnswer(CCString(row.body.c_str()), CCString(row.request.c_str()), version, package);
    EXPECT_EQ(version, row.version) << row.body;
    EXPECT_STREQ(package.GetText(), (row.package.empty() ? built_in : row.package).c_str()) << row.body;
  }
}

}  // namespace
