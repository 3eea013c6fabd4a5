#pragma once
// The version a plug-in file reports, read the way the program reads it:
// the file is loaded through the platform layer's library load and its
// PLG_Version export is called. A plug-in built for another system (a
// Windows DLL) does not load here; its version must be given by hand.

#include <string>

namespace publisher {

// PLG_Version() of the plug-in at `path`. Throws Failure saying why it
// cannot be read (no such file, not loadable here, no PLG_Version).
int ReadPluginVersion(const std::string& path);

}  // namespace publisher
