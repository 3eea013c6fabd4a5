#pragma once
// Where the plug-in lives. It may exist beside the program, in the folder it
// is registered in, and in the maker's per-user folder:
//
//   beside   per-user   installed copy (mode 0)
//   yes      yes        the higher version; beside on a tie
//   yes      no         beside
//   no       yes        the per-user copy
//   no       no         beside (missing: the bootstrap then downloads)
//
// A copy that another user could have written (platform/file_trust.h) counts
// as missing, so the next place is tried. A copy that cannot be loaded or has
// no PLG_Version loses the comparison.
// The install target (mode 1) is the per-user folder's file when that folder
// is known and can be created, otherwise beside. In both modes a leftover
// "<result>.2" replaces the result first.

#include "common/cc_string.h"
#include "platform/library.h"
#include "plugin/plugin_functions.h"

enum class PluginLocationMode { kInstalledCopy = 0, kInstallTarget = 1 };

inline constexpr char kPluginFileName[] = "npvtxact.dll";

// `module` names the program whose folder counts as beside (null: this
// program). The installed copies are compared through `plugin` (its holder,
// uncounted, and its PLG_Version entry). Empty only when the module's path
// cannot be read. Passes on PathUtil::PathError from the per-user folder
// query.
CCString GetPluginPath(PluginFunctionTable& plugin, platform::library::Module module,
                       PluginLocationMode mode);
