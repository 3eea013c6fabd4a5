#include "plugin/plugin_location.h"

#include <optional>

#include "common/known_folders.h"
#include "common/path_util.h"
#include "platform/file_trust.h"

namespace {

// The version of one copy, read through the plug-in holder without touching
// its user count; the module is freed and the cached PLG_Version address
// cleared afterwards. Nothing when the copy does not load or has no
// PLG_Version: the lookup then never reaches the bootstrap, since a module is
// held whenever PLG_Version is resolved here.
std::optional<int> ReadCopyVersion(PluginFunctionTable& plugin, const CCString& path) {
  ActionDLLHolder& holder = plugin.GetHolder();
  DLLFunction& version = plugin.Get(PluginEntry::PLG_Version);
  struct Unload {
    ActionDLLHolder& holder;
    DLLFunction& version;
    ~Unload() {
      holder.DLLHolder::Free();
      version.Clear();
    }
  } unload{holder, version};
  if (!holder.DLLHolder::Load(path)) return std::nullopt;
  try {
    return plugin.Version();
  } catch (const DLLHolder::exception&) {
    return std::nullopt;
  }
}

// True when the per-user candidate should be used instead of beside: only a
// higher version wins; a copy that fails always loses, and when both fail
// beside stays.
bool CandidateWins(PluginFunctionTable& plugin, const CCString& beside, const CCString& candidate) {
  std::optional<int> beside_version = ReadCopyVersion(plugin, beside);
  std::optional<int> candidate_version = ReadCopyVersion(plugin, candidate);
  if (!candidate_version) return false;
  return !beside_version || *candidate_version > *beside_version;
}

// A copy counts only when no other user could have written it; one that
// could have been is as good as missing (and reported).
bool IsUsableCopy(const CCString& path) {
  return PathUtil::FileExists(path) && platform::file_trust::IsSafeToLoad(path.GetText());
}

}  // namespace

CCString GetPluginPath(PluginFunctionTable& plugin, platform::library::Module module,
                       PluginLocationMode mode) {
  KnownFolderLookup lookup;
  const CCString name(kPluginFileName);

  CCString module_path(platform::library::GetModulePath(module).c_str());
  if (module_path.IsEmpty()) return CCString();

  CCString beside = PathUtil::Combine(PathUtil::GetParentFolder(module_path), name);
  if (!IsUsableCopy(beside)) {
    CCString registered = GetRegisteredPluginFolder();
    if (!registered.IsEmpty()) beside = PathUtil::Combine(registered, name);
  }

  CCString user = GetUserCompanyFolder(lookup);
  CCString result;
  if (!user.IsEmpty()) {
    if (mode == PluginLocationMode::kInstallTarget) {
      try {
        PathUtil::CreateFolder(user, /*recursive=*/false);
        result = PathUtil::Combine(user, name);
      } catch (...) {
        // An uncreatable per-user folder falls back to beside.
      }
    } else {
      CCString candidate = PathUtil::Combine(user, name);
      if (IsUsableCopy(candidate)) {
        bool beside_exists = !beside.IsEmpty() && IsUsableCopy(beside);
        if (!beside_exists || CandidateWins(plugin, beside, candidate)) result = candidate;
      }
    }
  }
  if (result.IsEmpty()) result = beside;

  // Complete an interrupted replacement: a ".2" file is a downloaded copy
  // that passed its check. One replacing move, so a run cut off here still
  // leaves a working copy.
  CCString side = result + ".2";
  if (PathUtil::FileExists(side) && !PathUtil::MoveIntoPlace(result, side)) result = side;
  return result;
}
