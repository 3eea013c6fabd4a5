#pragma once
// The plug-in's 33 exports, one table entry each, all bound to the plug-in
// holder. Only four are called; they have typed calls below. Each entry
// resolves its export on first use (raising "Cannot load function: " + name
// when it is missing); the holder's last release clears them all.

#include <array>

#include "common/dll_holder.h"
#include "plugin/action_dll_holder.h"
#include "plugin/plg_api.h"

// One entry a line, in the table's order (the formatter does not lay this
// macro out the same way twice).
// clang-format off
#define CC_PLUGIN_FUNCTION_LIST(X) \
  X(PLG_CreatePlugin) \
  X(PLG_Delete) \
  X(PLG_GetParamNames) \
  X(PLG_AddParam) \
  X(PLG_ProcessParams) \
  X(PLG_NewWindow) \
  X(PLG_GetStream) \
  X(PLG_NewStream) \
  X(PLG_Write) \
  X(PLG_DestroyStream) \
  X(PLG_GetLoadState) \
  X(PLG_InitLoadState) \
  X(PLG_HasError) \
  X(PLG_GetURL) \
  X(PLG_set_error) \
  X(PLG_Do) \
  X(PLG_ProcessNotifications) \
  X(PLG_Version) \
  X(PLG_SpeedLauncher) \
  X(PLG_DirectInstaller) \
  X(PLG_CheckUpdateNeeded) \
  X(PLG_Install) \
  X(PLG_Install2) \
  X(PLG_Uninstall) \
  X(PLG_Uninstall2) \
  X(PLG_InstalledSize) \
  X(PLG_Update) \
  X(PLG_Update2) \
  X(PLG_UpdateAndLaunch) \
  X(PLG_UpdateAndLaunch2) \
  X(PLG_GetProductName) \
  X(PLG_SetRecapSessionGID) \
  X(PLG_SetGamesBaseParent)
// clang-format on

enum class PluginEntry {
#define CC_PLUGIN_ENUM(name) name,
  CC_PLUGIN_FUNCTION_LIST(CC_PLUGIN_ENUM)
#undef CC_PLUGIN_ENUM
};

inline constexpr int kPluginFunctionCount = 33;

// The plug-in as its callers see it: the holder and the table of its
// exports.
class PluginFunctionTable {
 public:
  explicit PluginFunctionTable(ActionDLLHolder& holder);
  PluginFunctionTable(const PluginFunctionTable&) = delete;
  PluginFunctionTable& operator=(const PluginFunctionTable&) = delete;

  ActionDLLHolder& GetHolder() const { return holder_; }
  DLLFunction& Get(PluginEntry entry) { return functions_[static_cast<size_t>(entry)]; }
  // Forgets every cached address.
  void Clear();

  int Version();
  int GetProductName(const char* game, char* buffer, int buffer_size);
  int Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
                 int reserved);
  int Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user, int reserved);

 private:
  ActionDLLHolder& holder_;
  std::array<DLLFunction, kPluginFunctionCount> functions_;
};
