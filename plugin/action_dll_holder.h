#pragma once
// ActionDLLHolder: the holder of the browser plug-in (npvtxact.dll). The
// first lookup of a plug-in function runs the bootstrap, which finds (and in
// time downloads) the plug-in and loads it. Loads are counted across the
// process; the last release unloads the plug-in and forgets every cached
// plug-in function, so the next lookup bootstraps again.

#include "common/cc_string.h"
#include "common/dll_holder.h"

class ActionDLLHolder : public DLLHolder {
 public:
  ActionDLLHolder() = default;
  ~ActionDLLHolder() override;

  // Freeing the plug-in holder is a release: the count drops first.
  void Free() override { Release(); }
  // Lowers the user count; at 0 unloads the plug-in and clears the cached
  // addresses of all plug-in functions.
  virtual void Release();
  // Runs the bootstrap when no module is held, then looks the function up;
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
  CCString path_;
};

// The process-wide plug-in holder.
ActionDLLHolder& GetPluginHolder();
