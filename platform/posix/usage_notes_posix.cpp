/*
 * Supplies the help text on environment variables and the log as one constant string, built
 * without reading the environment.
 */
#include "platform/usage_notes.h"

namespace platform {

// The view refers to a string literal, so it stays valid for the whole run and nobody frees it.
std::string_view UsageNotes() {
  // The adjacent literals join into one, so each line needs its own "\n". Descriptions start after
  // 28 characters, as do their continuation lines. Names and defaults are repeated by hand:
  // renaming kChoiceVariable's value in ui_selection.cpp, for instance, leaves this text as it
  // was, so both must change together.
  return "Environment:\n"
         "  http_proxy, HTTP_PROXY    the proxy (host[:port]) if the registry names none\n"
         "  no_proxy, NO_PROXY        hosts reached without that proxy: comma-separated\n"
         "                            names or suffixes, optional :port, \"*\" for all\n"
         "  VELTRANE_REGISTRY         the registry file\n"
         "                            (default $XDG_CONFIG_HOME/Veltrane/registry.reg)\n"
         "  XDG_CONFIG_HOME           default ~/.config\n"
         "  XDG_DATA_HOME             holds the per-user folder Veltrane\n"
         "                            (default ~/.local/share)\n"
         "  TMPDIR                    the temporary folder (default /tmp)\n"
         "  VELTRANE_UI               \"terminal\" or \"gtk\": the boxes' and progress's form\n"
         "  VELTRANE_UI_MODULE        the windows' module, an absolute path\n"
         "  DISPLAY, WAYLAND_DISPLAY  the display for the windows\n"
         "  TERM                      \"dumb\": the progress as plain lines\n"
         "  XDG_STATE_HOME            holds the log Veltrane/log.txt (default ~/.local/state)\n"
         "  VELTRANE_LOG              \"stderr\": copy the log to standard error as well\n"
         "  VELTRANE_STAGE_TIMES      \"1\": log each stage's monotonic times (benchmarks)\n"
         "\n"
         "Log: each run notes its update check (requests, answers, the trust and\n"
         "signature decisions, the copy chosen and why) in\n"
         "$XDG_STATE_HOME/Veltrane/log.txt; above 1 MiB it becomes log.txt.old.\n";
}

}  // namespace platform
