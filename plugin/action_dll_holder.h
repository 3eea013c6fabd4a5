#pragma once
// ActionDLLHolder: the holder of the browser plug-in (npvtxact.dll). The
// first lookup of a plug-in function runs the load hook (the bootstrap,
// which finds and in time downloads the plug-in). Loads are counted across
// the process; the last release unloads the plug-in and runs the unload hook
// (which forgets every cached plug-in function), so the next lookup
// bootstraps again. The owner of the holder gives it both hooks.

#include <functional>
#include <utility>

#include "common/cc_string.h"
#include "common/dll_holder.h"

class ActionDLLHolder : public DLLHolder {
 public:
  struct Hooks {
    // A lookup found no module: load one into the holder.
    std::function<void()> load;
    // The last release unloaded the plug-in.
    std::function<void()> unloaded;
  };

  explicit ActionDLLHolder(Hooks hooks) : hooks_(std::move(hooks)) {}
  ~ActionDLLHolder() override;

  // Freeing the plug-in holder is a release: the count drops first.
  void Free() override { Release(); }
  // Lowers the user count; at 0 unloads the plug-in and runs the unload hook.
  virtual void Release();
  // Runs the load hook when no module is held, then looks the function up;
  // raises "DLL not loaded for " + name when still nothing is loaded.
  void* GetFunction(const char* name) override;

  // Counted load: with exactly one user the current plug-in is released
  // first, so a newer file can take its place. False (nothing changed) when
  // the file does not load.
  bool Load(const CCString& path);

  // The file the current module was loaded from.
  const CCString& GetPath() const { return path_; }

  static int GetUserCount();

 private:
  Hooks hooks_;
  CCString path_;
};
