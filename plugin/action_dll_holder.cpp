#include "plugin/action_dll_holder.h"

namespace {

// Users of the loaded plug-in across the process; one thread only.
int user_count = 0;

}  // namespace

ActionDLLHolder::~ActionDLLHolder() {
  path_.Clear();
  DLLHolder::Free();
}

// Without a user there is nothing to release: the count never goes below
// zero, which would keep the next copy loaded from ever being unloaded.
void ActionDLLHolder::Release() {
  if (user_count == 0) return;
  if (--user_count == 0) {
    DLLHolder::Free();
    if (hooks_.unloaded) hooks_.unloaded();
  }
}

void* ActionDLLHolder::GetFunction(const char* name) {
  if (!IsLoaded() && hooks_.load) hooks_.load();
  return DLLHolder::GetFunction(name);
}

bool ActionDLLHolder::Load(const CCString& path) {
  if (user_count == 1) Release();
  if (!DLLHolder::Load(path)) return false;
  ++user_count;
  path_ = path;
  return true;
}

int ActionDLLHolder::GetUserCount() { return user_count; }
