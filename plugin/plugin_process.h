#pragma once
// The process's plug-in: the one holder, its table of 33 PLG_ entries and
// the bootstrap that the holder runs when a lookup finds it empty, with the
// network update stages as the default. Built before the entry point runs
// and destroyed at process exit (the holder then frees a loaded plug-in).
//
//   int version = plugin_calls::Version();  // the first call bootstraps

#include "plugin/action_dll_holder.h"
#include "plugin/plugin_functions.h"

ActionDLLHolder& GetPluginHolder();
PluginFunctionTable& GetPluginFunctions();

// The four exports the program calls, through the process's table.
namespace plugin_calls {

int Version();
int GetProductName(const char* game, char* buffer, int buffer_size);
int Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user, int reserved);
int Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user, int reserved);

}  // namespace plugin_calls
