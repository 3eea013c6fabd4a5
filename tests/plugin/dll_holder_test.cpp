#include "common/dll_holder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plugin/plg_api.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

template <class Body>
std::string RaisedText(Body body) {
  try {
    body();
  } catch (const DLLHolder::exception& error) {
    return error.what();
  }
  return "(nothing raised)";
}

TEST(DLLHolderTest, FailuresRaiseTheirTexts) {
  DLLHolder holder;
  EXPECT_EQ(RaisedText([&] { holder.Load(""); }), "Empty library name passed to Load()");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction("PLG_Version"); }), "DLL not loaded for PLG_Version");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(""); }), "DLL not loaded for ");  // the load test comes first
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(""); }), "Empty function name passed to GetProcAddress");
  EXPECT_EQ(RaisedText([&] { holder.GetFunction(nullptr); }), "Empty function name passed to GetProcAddress");
  EXPECT_EQ(holder.GetFunction("PLG_NoSuchThing"), nullptr);
  DLLFunction missing(&holder, "PLG_NoSuchThing");
  EXPECT_EQ(RaisedText([&] { missing.Resolve(); }), "Cannot load function: PLG_NoSuchThing");
}

TEST(DLLHolderTest, ExceptionTextsMoveOnCopyAndHaveAFallback) {
  DLLHolder::exception original("DLL not loaded for ", "PLG_Version");
  DLLHolder::exception copy(original);
  EXPECT_STREQ(copy.what(), "DLL not loaded for PLG_Version");
  EXPECT_STREQ(original.what(), "Unknown DLL exception");  // the text moved
  DLLHolder::exception assigned(nullptr);
  EXPECT_STREQ(assigned.what(), "Unknown DLL exception");
  assigned = copy;
  EXPECT_STREQ(assigned.what(), "DLL not loaded for PLG_Version");
  EXPECT_STREQ(copy.what(), "Unknown DLL exception");
  EXPECT_STREQ(DLLHolder::exception("only").what(), "only");
}

TEST(DLLHolderTest, LoadKeepsAHeldModuleAndFailsForNonLibraries) {
  DLLHolder holder;
  EXPECT_FALSE(holder.Load(fixtures::kNotALibraryPlugin));
  EXPECT_FALSE(holder.Load("/nonexistent/npvtxact.dll"));
  EXPECT_FALSE(holder.IsLoaded());
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  EXPECT_TRUE(holder.Load(fixtures::kRecordingPluginV151));  // keeps the first
  DLLFunction version(&holder, "PLG_Version");
  EXPECT_EQ(version.As<PLG_VersionFunction>()(), 150);
  holder.Free();
  EXPECT_FALSE(holder.IsLoaded());
  holder.Free();  // nothing held: nothing happens
}

TEST(DLLHolderTest, UnicodeAndBackslashPathsLoad) {
  TempDir dir;
  std::string folder = dir.Join("gr\xC3\xBCn");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(fixtures::kRecordingPluginV151, folder + "/npvtxact.dll");
  DLLHolder holder;
  ASSERT_TRUE(holder.Load((folder + "/npvtxact.dll").c_str()));
  EXPECT_EQ(platform::library::GetModulePath(holder.GetModule()), folder + "/npvtxact.dll");
  holder.Free();
  std::string backslashed = dir.path() + "\\gr\xC3\xBCn\\npvtxact.dll";
  ASSERT_TRUE(holder.Load(backslashed.c_str()));
}

TEST(DLLHolderTest, FreeReallyUnloadsSoANewCopyAtThePathIsTheNewVersion) {
  TempDir dir;
  std::string path = dir.Join("npvtxact.dll");
  for (const char* fixture :
       {fixtures::kRecordingPluginV150, fixtures::kRecordingPluginV151, fixtures::kRecordingPluginV120}) {
    std::filesystem::remove(path);  // a new file, as the installer writes it
    std::filesystem::copy_file(fixture, path);
    DLLHolder holder;
    ASSERT_TRUE(holder.Load(path.c_str()));
    DLLFunction version(&holder, "PLG_Version");
    int expected = fixture == fixtures::kRecordingPluginV150   ? 150
                   : fixture == fixtures::kRecordingPluginV151 ? 151
                                                               : 120;
    EXPECT_EQ(version.As<PLG_VersionFunction>()(), expected);
  }
}

}  // namespace
