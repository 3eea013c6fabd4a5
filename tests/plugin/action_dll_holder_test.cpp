/*
 * Drives the process-wide plug-in holder and its table of entry points with real recording
 * libraries of versions 120, 150 and 151. A call through plugin_calls resolves its table entry by
 * name in the holder, and an empty holder first runs the bootstrap, which can load the copy placed
 * at Beside(). The user count, the path and the resolved addresses are shared by the process, so
 * the tests read them around each Load and Release to show when a library is replaced, kept or
 * forgotten. Missing libraries and missing exports are checked by the exact text of the exception
 * raised. The last test gives a separate holder its own hooks.
 */
#include "plugin/action_dll_holder.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/plugin_process.h"
#include "tests/fixtures/plugin_record.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/throws_what.h"

namespace {

using plugin_testing::CopyFixture;
using ::testing::ElementsAre;

class ActionDLLHolderTest : public plugin_testing::PluginFolders {};

TEST_F(ActionDLLHolderTest, TheTableHoldsThe33ExportsInOrder) {
  // The table's own count sizes this array, so a name too many does not compile, and a name too
  // few leaves a null pointer that EXPECT_STREQ reports as a mismatch.
  const char* expected[kPluginFunctionCount] = {"PLG_CreatePlugin",
                                                "PLG_Delete",
                                                "PLG_GetParamNames",
                                                "PLG_AddParam",
                                                "PLG_ProcessParams",
                                                "PLG_NewWindow",
                                                "PLG_GetStream",
                                                "PLG_NewStream",
                                                "PLG_Write",
                                                "PLG_DestroyStream",
                                                "PLG_GetLoadState",
                                                "PLG_InitLoadState",
                                                "PLG_HasError",
                                                "PLG_GetURL",
                                                "PLG_set_error",
                                                "PLG_Do",
                                                "PLG_ProcessNotifications",
                                                "PLG_Version",
                                                "PLG_SpeedLauncher",
                                                "PLG_DirectInstaller",
                                                "PLG_CheckUpdateNeeded",
                                                "PLG_Install",
                                                "PLG_Install2",
                                                "PLG_Uninstall",
                                                "PLG_Uninstall2",
                                                "PLG_InstalledSize",
                                                "PLG_Update",
                                                "PLG_Update2",
                                                "PLG_UpdateAndLaunch",
                                                "PLG_UpdateAndLaunch2",
                                                "PLG_GetProductName",
                                                "PLG_SetRecapSessionGID",
                                                "PLG_SetGamesBaseParent"};
  // The index is cast straight to PluginEntry, so this walks the table by position: a swapped pair
  // fails even though both names are present.
  for (int i = 0; i < kPluginFunctionCount; ++i)
    EXPECT_STREQ(GetPluginFunctions().Get(static_cast<PluginEntry>(i)).GetName(), expected[i]) << i;
  // Ties the enum to the table: with 33 entries the last one must be 32. The loop above uses plain
  // ints and would not notice an enumerator added beyond the table.
  EXPECT_EQ(static_cast<int>(PluginEntry::PLG_SetGamesBaseParent), kPluginFunctionCount - 1);
}

TEST_F(ActionDLLHolderTest, TheFirstCallBootstrapsAndTheLastReleaseForgetsEverything) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  // A reference to the table's own entry, so each GetAddress below reads the state left by the
  // latest call or release.
  DLLFunction& version = GetPluginFunctions().Get(PluginEntry::PLG_Version);
  EXPECT_EQ(plugin_calls::Version(), 150);
  void* first = version.GetAddress();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(plugin_calls::Version(), 150);  // resolved once, kept
  EXPECT_EQ(version.GetAddress(), first);
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  EXPECT_EQ(GetPluginHolder().GetPath(), Beside().c_str());

  char name[256] = {};
  EXPECT_EQ(plugin_calls::GetProductName("g", name, 256), 0);
  EXPECT_NE(GetPluginFunctions().Get(PluginEntry::PLG_GetProductName).GetAddress(), nullptr);

  // The release has to come before the file is replaced, since Windows does not let the file of a
  // loaded library be deleted.
  GetPluginHolder().Release();
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);
  EXPECT_FALSE(GetPluginHolder().IsLoaded());
  // Both the entries used above and those never used must be null. An address kept past the unload
  // would point into memory that no longer holds the library.
  for (int i = 0; i < kPluginFunctionCount; ++i)
    EXPECT_EQ(GetPluginFunctions().Get(static_cast<PluginEntry>(i)).GetAddress(), nullptr) << i;

  // The next call runs the bootstrap again, and finds the new file.
  std::filesystem::remove(Beside());
  CopyFixture(fixtures::kRecordingPluginV151, Beside());
  EXPECT_EQ(plugin_calls::Version(), 151);
  auto loads = fixtures::ReadPluginRecord(dir_.Join("record"));
  std::vector<std::string> events;
  for (const auto& entry : loads)
    if (entry.event == "load" || entry.event == "unload")
      events.push_back(entry.event + " " + entry.Get("version"));
  // One "load 150" for three calls shows that they shared one load. There is no "unload 151"
  // because that copy is still held when the record is read.
  EXPECT_THAT(events, ElementsAre("load 150", "unload 150", "load 151"));
}

TEST_F(ActionDLLHolderTest, ALoadWithOneUserReplacesThePlugin) {
  ActionDLLHolder& holder = GetPluginHolder();
  // A file that is not a library must fail without adding a user, or the next load would start
  // from a count of 1.
  EXPECT_FALSE(holder.Load(fixtures::kNotALibraryPlugin));
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);

  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  EXPECT_EQ(plugin_calls::Version(), 150);
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV151));  // count 1: released first
  // Still 1 and not 2: the second load took the place of the first user and did not join it.
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  EXPECT_EQ(holder.GetPath(), fixtures::kRecordingPluginV151);
  EXPECT_EQ(plugin_calls::Version(), 151);

  holder.Release();
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);

  // A module held without a user (a plain load) is kept by the counted load;
  // count and path change all the same.
  ASSERT_TRUE(holder.DLLHolder::Load(fixtures::kRecordingPluginV150));
  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV120));
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  EXPECT_EQ(holder.GetPath(), fixtures::kRecordingPluginV120);
  // The path names the file last asked for, not the module in memory: it says version 120 while
  // calls are still answered by the 150 that the plain load brought in.
  EXPECT_EQ(plugin_calls::Version(), 150);
}

// A release with no user changes nothing: the next copy loaded is held once
// and its release unloads it.
TEST_F(ActionDLLHolderTest, AReleaseWithoutAUserLeavesTheCountAtZero) {
  ActionDLLHolder& holder = GetPluginHolder();
  ASSERT_EQ(ActionDLLHolder::GetUserCount(), 0);
  // If this took the count to -1, the load below would bring it only to 0, and the release after
  // it would no longer be the last one.
  holder.Release();
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);

  ASSERT_TRUE(holder.Load(fixtures::kRecordingPluginV150));
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  holder.Release();
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 0);
  EXPECT_FALSE(holder.IsLoaded());
}

TEST_F(ActionDLLHolderTest, WithoutAnyCopyTheCallRaisesDllNotLoaded) {
  // Nothing was copied to Beside(), so the holder is still empty after the bootstrap and the
  // lookup throws, naming the entry that was called.
  EXPECT_THAT([&] { plugin_calls::Version(); },
              testing_support::ThrowsWhat<DLLHolder::exception>("DLL not loaded for PLG_Version"));
  EXPECT_FALSE(GetPluginHolder().IsLoaded());
}

TEST_F(ActionDLLHolderTest, AMissingExportRaisesCannotLoadFunction) {
  CopyFixture(fixtures::kRecordingPluginV150, Beside());
  // Resolve is called directly, which looks the export up without calling it. The recording
  // library has no PLG_CreatePlugin.
  EXPECT_THAT([&] { GetPluginFunctions().Get(PluginEntry::PLG_CreatePlugin).Resolve(); },
              testing_support::ThrowsWhat<DLLHolder::exception>("Cannot load function: PLG_CreatePlugin"));
  // Only the lookup failed, so the library stays loaded and its other exports remain usable.
  EXPECT_TRUE(GetPluginHolder().IsLoaded());
}

// A holder runs the hooks it was made with and nothing else: the load hook
// when a lookup finds it empty, the unload hook at its last release.
TEST_F(ActionDLLHolderTest, AHolderRunsTheHooksItWasMadeWith) {
  std::vector<std::string> calls;
  // The load hook has to call Load on the holder it is being passed to, so it goes through this
  // pointer. It must be set before the first lookup, which is what runs the hook.
  ActionDLLHolder* self = nullptr;
  ActionDLLHolder holder({[&] {
                            calls.push_back("load");
                            self->Load(fixtures::kRecordingPluginV150);
                          },
                          [&] { calls.push_back("unloaded"); }});
  self = &holder;
  EXPECT_NE(holder.GetFunction("PLG_Version"), nullptr);
  EXPECT_NE(holder.GetFunction("PLG_GetProductName"), nullptr);  // held: no second load
  // The count is static and not kept per holder, so a load through this local holder shows up here
  // as well.
  EXPECT_EQ(ActionDLLHolder::GetUserCount(), 1);
  holder.Release();
  EXPECT_FALSE(holder.IsLoaded());
  EXPECT_THAT(calls, ElementsAre("load", "unloaded"));
  EXPECT_FALSE(GetPluginHolder().IsLoaded());  // the process's holder took no part
}

}  // namespace
