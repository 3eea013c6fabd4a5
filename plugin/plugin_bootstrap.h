#pragma once
// The bootstrap: makes sure the plug-in holder holds a usable plug-in before
// the first plug-in function is used.
//
//   1. the version query sets the required version (0 without one)
//   2. the installed copy is located
//   3. it is loaded and kept when its version is at least the required one
//   4. otherwise the download installs and loads a new copy
//   5. failing that, whatever is loaded (an older copy) stays in use
//
// The network stages (1 and 4) are the current PluginUpdateStages
// (plugin/plugin_update_stages.h).

#include "common/cc_string.h"
#include "platform/library.h"
#include "plugin/plugin_functions.h"

// True when the plug-in's holder holds a module at the end. An empty
// version-file URL means the built-in one. Passes on the location's and
// PLG_Version's exceptions.
bool RunPluginBootstrap(PluginFunctionTable& plugin, const CCString& version_file_url,
                        platform::library::Module module);
