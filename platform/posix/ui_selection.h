#pragma once
// Which form the user interface takes, and where its desktop front end (the
// GTK module of platform/gtk/) is.
//
// Windows are used when neither standard input nor standard error is a
// terminal and a display is named ($DISPLAY or $WAYLAND_DISPLAY not empty);
// $VELTRANE_UI=gtk asks for them whatever the terminals, and
// $VELTRANE_UI=terminal never uses them (any other value changes nothing).
// When the module cannot be loaded or cannot open the display, the terminal
// forms are used all the same.
//
//   no terminal, a display                 => windows
//   standard input or error on a terminal  => terminal
//   no terminal, no display                => terminal
//   VELTRANE_UI=gtk, on a terminal         => windows
//   VELTRANE_UI=terminal, no terminal      => terminal

#include <string>
#include <string_view>

#include "platform/gtk/desktop_module_abi.h"

namespace platform {

enum class UserInterfaceForm { kTerminal, kWindows };

struct UserInterfaceSetting {
  std::string choice;  // $VELTRANE_UI
  bool input_is_terminal = false;
  bool error_is_terminal = false;
  bool display = false;
};

UserInterfaceForm ChooseUserInterfaceForm(const UserInterfaceSetting& setting);

// This process's environment, standard input and standard error.
UserInterfaceSetting CurrentUserInterfaceSetting();

// The module: `configured` ($VELTRANE_UI_MODULE) when it is an absolute
// path, otherwise lib/veltrane/libveltrane-gtk.so above the folder of
// `program` (the running program's real path), as installed and as in the
// build tree:
//   ("", "/opt/v/bin/uninstaller")        => "/opt/v/lib/veltrane/libveltrane-gtk.so"
//   ("/x/ui.so", "/opt/v/bin/uninstaller") => "/x/ui.so"
//   ("ui.so", "/opt/v/bin/uninstaller")    => "/opt/v/lib/veltrane/libveltrane-gtk.so"
//   ("", "")                               => ""
// A relative path is not taken: it would name another file once the current
// folder changes, and a bare name would send the loader down its search path.
std::string DesktopModulePath(std::string_view configured, std::string_view program);

// Finds the module, loads it and takes its table: null when there is none,
// it does not load, or it does not serve this program's version. A loaded
// module stays for the life of the process (a toolkit cannot be unloaded).
const VeltraneDesktopTable* LoadDesktopModule();

}  // namespace platform
