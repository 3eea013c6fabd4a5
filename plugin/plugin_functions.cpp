/*
 * Builds one table entry per name in CC_PLUGIN_FUNCTION_LIST and forwards four typed calls through
 * it. The same list generates PluginEntry, so an enumerator's value is its entry's index in the
 * array.
 */
#include "plugin/plugin_functions.h"

// The table keeps a reference to the holder, which must outlive it.
PluginFunctionTable::PluginFunctionTable(ActionDLLHolder& holder)
    : holder_(holder),
      functions_{{
#define CC_PLUGIN_ENTRY(name) DLLFunction(&holder, #name),
          CC_PLUGIN_FUNCTION_LIST(CC_PLUGIN_ENTRY)
#undef CC_PLUGIN_ENTRY
      }} {
}

// An address kept past an unload would point into a module that is gone.
void PluginFunctionTable::Clear() {
  for (DLLFunction& function : functions_) function.Clear();
}

int PluginFunctionTable::Version() { return Get(PluginEntry::PLG_Version).As<PLG_VersionFunction>()(); }

int PluginFunctionTable::GetProductName(const char* game, char* buffer, int buffer_size) {
  return Get(PluginEntry::PLG_GetProductName).As<PLG_GetProductNameFunction>()(game, buffer, buffer_size);
}

int PluginFunctionTable::Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress,
                                    void* user, int reserved) {
  return Get(PluginEntry::PLG_Uninstall2).As<PLG_ActionFunction>()(game, caller, progress, user, reserved);
}

int PluginFunctionTable::Update2(const char* game, const char* caller, PLG_ProgressCallback progress,
                                 void* user, int reserved) {
  return Get(PluginEntry::PLG_Update2).As<PLG_ActionFunction>()(game, caller, progress, user, reserved);
}
