/* A desktop module that answers with a complete table of another version,
 * whatever it is asked for: the program must not use it. Used, it would
 * answer Yes to every question and make no progress window. */
#include <stddef.h>

#include "platform/gtk/desktop_module_abi.h"

static int OpenDisplay(void) { return 1; }
static int ShowMessage(const char* text, const char* caption, int buttons, int icon) {
  (void)text, (void)caption, (void)buttons, (void)icon;
  return VELTRANE_ANSWER_YES;
}
static VeltraneProgressWindow* CreateProgress(void) { return NULL; }
static void SetAnimation(VeltraneProgressWindow* window, int id) { (void)window, (void)id; }
static void SetText(VeltraneProgressWindow* window, const char* text) { (void)window, (void)text; }
static void SetLine(VeltraneProgressWindow* window, int line, const char* text) {
  (void)window, (void)line, (void)text;
}
static void Act(VeltraneProgressWindow* window) { (void)window; }
static void SetProgress(VeltraneProgressWindow* window, int percent, const char* time_left) {
  (void)window, (void)percent, (void)time_left;
}
static int HasUserCancelled(VeltraneProgressWindow* window) {
  (void)window;
  return 0;
}

static const VeltraneDesktopTable table = {
    VELTRANE_DESKTOP_ABI_VERSION + 1,
    sizeof(VeltraneDesktopTable),
    OpenDisplay,
    ShowMessage,
    CreateProgress,
    SetAnimation,
    SetText,
    SetLine,
    Act,
    SetProgress,
    HasUserCancelled,
    Act,
    Act,
};

__attribute__((visibility("default"))) const VeltraneDesktopTable* VeltraneDesktopModule(uint32_t version) {
  (void)version;
  return &table;
}
