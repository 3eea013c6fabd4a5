#include "driver/entry_point.h"

#include <cstdio>
#include <exception>
#include <string>

#include "common/cc_string.h"
#include "common/dll_holder.h"
#include "common/path_util.h"
#include "common/stage_times.h"
#include "driver/progress_bridge.h"
#include "driver/relaunch.h"
#include "driver/usage_text.h"
#include "platform/log_file.h"
#include "platform/program.h"
#include "platform/ui.h"
#include "plugin/bootstrap_log.h"
#include "plugin/plugin_process.h"

namespace {

constexpr int kFirstSupportedVersion = 84;
constexpr int kFirstFolderVersion = 143;  // older plug-ins take the game-info text
constexpr int kExitGameInfoMissing = -1;
constexpr int kExitPluginTooOld = -2;
constexpr int kExitNoGameFolder = -3;
constexpr int kExitError = -4;

struct Options {
  bool update = false;
  bool quiet = false;
  bool silent = false;
};

platform::MessageAnswer Show(const CCString& text, const char* caption, platform::MessageButtons buttons) {
  return platform::CurrentUserInterface().ShowMessage(text.GetText(), caption, buttons);
}

// Takes "-u", "-q" and "-s" from the front, in that order only: each is
// recognised (as a case-insensitive prefix, the whole word removed) only
// where the previous one left off.
void TakeOptions(CCString& argument, Options& options) {
  struct Option {
    const char* text;
    bool Options::*flag;
  };
  static constexpr Option kOrder[] = {
      {"-u", &Options::update}, {"-q", &Options::quiet}, {"-s", &Options::silent}};
  for (const Option& option : kOrder) {
    if (!argument.StartsWith(option.text)) continue;
    options.*option.flag = true;
    argument.TakeToken(" \t\r\n");
    argument.Trim();
  }
}

// Standard output, not a box: asked for from a shell, read there. A failed
// write has nowhere to be reported.
void Print(const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
  (void)std::fflush(stdout);
}

int Run(const char* command_line, Options& options) {
  CCString program_path(platform::GetProgramPath().c_str());
  CCString file_name = PathUtil::GetFileName(program_path);
  file_name.SetFlags(file_name.GetFlags() | CCString::kCaseInsensitive);
  bool named_update = file_name.Contains("update");
  std::string information = InformationText(command_line, file_name.GetText(), named_update);
  if (!information.empty()) {
    Print(information);
    return 0;
  }

  CCString argument(command_line);
  argument.SetFlags(argument.GetFlags() | CCString::kCaseInsensitive);
  TakeOptions(argument, options);
  if (named_update) options.update = true;

  if (argument.IsEmpty()) {
    argument = PathUtil::GetParentFolder(program_path);
    if (argument.IsEmpty()) {
      Show("Unable to locate the game info", "Error", platform::MessageButtons::kOk);
      return kExitNoGameFolder;
    }
    if (!options.update && Relaunch(program_path, file_name, argument, options.quiet, options.silent))
      return 0;
  }

  if (argument.StartsWith("\"")) argument.ReplaceAll("\"", "");

  int version = plugin_calls::Version();
  if (version < kFirstSupportedVersion) return kExitPluginTooOld;
  if (version < kFirstFolderVersion && argument.FindOneOf("/\\", 0) >= 0 && !ReadGameInfo(argument))
    return kExitGameInfoMissing;

  CCString product = argument;
  char name[256] = {};
  int named = plugin_calls::GetProductName(argument.GetText(), name, sizeof name);
  if (named != 0 && static_cast<unsigned>(named) < 256u) {
    name[sizeof name - 1] = '\0';  // a plug-in that filled the whole buffer
    product = name;
  }

  if (!options.update && !options.quiet && !options.silent) {
    CCString question("Are you sure you want to uninstall ");
    question.Append(product).Append("?");
    if (Show(question, "Uninstall", platform::MessageButtons::kYesNo) != platform::MessageAnswer::kYes)
      return 0;
  }

  int result = 0;
  {
    ProgressRecord record;
    record.animation = options.update ? platform::kUpdateAnimation : platform::kUninstallAnimation;
    record.title = product.ToWide();
    CCString line(options.update ? "Updating " : "Removing ");
    record.line1 = line.Append(product).ToWide();
    ReportProgress(record, 0, 100);
    {
      StageTime stage("plugin-call");
      if (options.update)
        result = plugin_calls::Update2(argument.GetText(), "Updater.exe", ProgressCallback, &record, 0);
      else
        result =
            plugin_calls::Uninstall2(argument.GetText(), "Uninstaller.exe", ProgressCallback, &record, 0);
    }
    FinishProgress(record, result);
  }

  if (result != 0) {
    CCString report(options.update ? "There was a problem during the update ("
                                   : "There was a problem during the uninstall (");
    report.AppendInt(static_cast<int32_t>(result)).Append(")");
    if (options.update || (!options.quiet && !options.silent))
      Show(report, "Error", platform::MessageButtons::kOk);
  }
  return result;
}

// A plug-in that could not be loaded: its text, then, after a blank line,
// why the bootstrap failed and where its log is.
CCString PluginErrorText(const DLLHolder::exception& error) {
  CCString text(error.what());
  CCString reason = bootstrap_log::LastFailure();
  std::string log = platform::log_file::Path();
  if (reason.IsEmpty() && log.empty()) return text;
  text.Append("\n");
  if (!reason.IsEmpty()) text.Append("\n").Append(reason);
  if (!log.empty()) text.Append("\nDetails: ").Append(log.c_str());
  return text;
}

int RunAndReport(const char* command_line) {
  Options options;
  try {
    return Run(command_line, options);
  } catch (const DLLHolder::exception& error) {
    // Only for a plug-in that is not loaded: a missing export has no
    // bootstrap failure behind it.
    CCString text = GetPluginHolder().IsLoaded() ? CCString(error.what()) : PluginErrorText(error);
    if (!options.silent) Show(text, "Error", platform::MessageButtons::kOk);
  } catch (const std::exception& error) {
    if (!options.silent) Show(error.what(), "Error", platform::MessageButtons::kOk);
  } catch (...) {
    if (!options.silent) Show("Unknown error", "Error", platform::MessageButtons::kOk);
  }
  return kExitError;
}

}  // namespace

int UninstallerMain(void* /*instance*/, const char* command_line) {
  int code = RunAndReport(command_line);
  try {
    RemoveRelaunchedCopy(CCString(platform::GetProgramPath().c_str()));
  } catch (...) {
    // A copy that stays behind harms no one: its folder is private.
  }
  return code;
}
