#include "platform/posix/ui_selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/library.h"

namespace platform {
namespace {

constexpr char kChoiceVariable[] = "VELTRANE_UI";
constexpr char kModuleVariable[] = "VELTRANE_UI_MODULE";
// Below the folder that holds the program's bin/ folder; platform/gtk's
// CMakeLists.txt writes the module there.
constexpr char kModuleBelowPrefix[] = "lib/veltrane/libveltrane-gtk.so";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The real file, not a link to it: a link elsewhere to an installed program
// still finds the installation's module.
std::string RunningProgram() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FindModule() { return DesktopModulePath(Variable(kModuleVariable), RunningProgram()); }

bool IsComplete(const VeltraneDesktopTable* table) {
  return table && table->version == VELTRANE_DESKTOP_ABI_VERSION &&
         table->size >= sizeof(VeltraneDesktopTable) && table->open_display && table->show_message &&
         table->create_progress && table->set_animation && table->set_title && table->set_line &&
         table->start && table->set_progress && table->has_user_cancelled && table->stop && table->destroy;
}

// The relaunched copy runs from a private folder elsewhere and could not
// find the module beside itself, so the first process names it in the
// environment that the copy inherits; at start-up, before anything can hand
// over.
bool NameModuleForCopies() {
  if (IsAbsolute(Variable(kModuleVariable))) return false;
  std::string path = FindModule();
  return IsFile(path) && ::setenv(kModuleVariable, path.c_str(), 1) == 0;
}

[[maybe_unused]] const bool kModuleNamed = NameModuleForCopies();

}  // namespace

UserInterfaceForm ChooseUserInterfaceForm(const UserInterfaceSetting& setting) {
  if (setting.choice == "terminal") return UserInterfaceForm::kTerminal;
  if (setting.choice == "gtk") return UserInterfaceForm::kWindows;
  bool windows = !setting.input_is_terminal && !setting.error_is_terminal && setting.display;
  return windows ? UserInterfaceForm::kWindows : UserInterfaceForm::kTerminal;
}

UserInterfaceSetting CurrentUserInterfaceSetting() {
  UserInterfaceSetting setting;
  setting.choice = Variable(kChoiceVariable);
  setting.input_is_terminal = ::isatty(STDIN_FILENO) == 1;
  setting.error_is_terminal = ::isatty(STDERR_FILENO) == 1;
  setting.display = !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty();
  return setting;
}

std::string DesktopModulePath(std::string_view configured, std::string_view program) {
  if (IsAbsolute(configured)) return std::string(configured);
  size_t file = program.rfind('/');
  if (!IsAbsolute(program) || file == std::string_view::npos) return "";
  std::string_view folder = program.substr(0, file);  // <prefix>/bin
  size_t up = folder.rfind('/');
  std::string prefix = up == std::string_view::npos ? "/" : std::string(folder.substr(0, up + 1));
  return prefix + kModuleBelowPrefix;
}

const VeltraneDesktopTable* LoadDesktopModule() {
  std::string path = FindModule();
  if (path.empty()) return nullptr;
  // The one place the module is loaded; like every library file, it loads
  // only when no other user could have written it.
  library::Module module = library::LoadNarrow(path.c_str());
  if (!module) return nullptr;
  auto entry = reinterpret_cast<VeltraneDesktopEntry>(library::FindFunction(module, VELTRANE_DESKTOP_ENTRY));
  const VeltraneDesktopTable* table = entry ? entry(VELTRANE_DESKTOP_ABI_VERSION) : nullptr;
  return IsComplete(table) ? table : nullptr;
}

}  // namespace platform
