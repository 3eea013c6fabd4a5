// The program the hand-over tests start in place of the relaunched copy. It
// writes what it found, one item a line (UTF-8), into the file named by its
// first argument; the file appears whole (written beside, then renamed):
//
//   echo_child OUT [...]              the command line after its own name,
//                                     its current folder, the private folder
//                                     handed to it, its own path, and
//                                     "in a job" or "not in a job"
//   echo_child --in-job OUT           puts itself in a job that does not
//                                     allow breaking away and hands over to
//                                     itself ("OUT" from-job), which writes
//   echo_child --leftovers OUT PARENT RemoveLeftoverPrivateCopies (PARENT,
//                                     "echo_child")'s count, then whether
//                                     RemovePrivateCopy of itself succeeded

#include <windows.h>
// windows.h names GetCommandLineW so; the name below is the platform's.
#undef GetCommandLine

#include <cstdio>
#include <string>

#include "platform/launcher.h"
#include "platform/private_copy.h"
#include "platform/program.h"
#include "platform/win32/wide_text.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Wide;

bool WriteWhole(const std::wstring& path, const std::string& text) {
  std::wstring partial = path + L".partial";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return false;
  return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string CurrentFolder() {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  return length > 0 && length < MAX_PATH ? Narrow(std::wstring_view(buffer, length)) : std::string();
}

bool InAJob() {
  BOOL in_job = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job;
}

int Report(const std::wstring& out) {
  std::string text = platform::GetCommandLine() + "\n" + CurrentFolder() + "\n" +
                     platform::GetPrivateCopyFolder() + "\n" + platform::GetProgramPath() + "\n" +
                     (InAJob() ? "in a job" : "not in a job") + "\n";
  return WriteWhole(out, text) ? 0 : 1;
}

int HandOverInJob(const std::wstring& out) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job || !AssignProcessToJobObject(job, GetCurrentProcess())) return 2;
  std::string self = platform::GetProgramPath();
  std::string line = "\"" + self + "\" \"" + Narrow(out) + "\" from-job";
  return platform::CurrentProcessLauncher().HandOver(self.c_str(), line.c_str(), CurrentFolder().c_str(), "")
             ? 0
             : 3;
}

int RemoveLeftovers(const std::wstring& out, const std::wstring& parent) {
  int removed = platform::RemoveLeftoverPrivateCopies(Narrow(parent).c_str(), "echo_child");
  std::string self = platform::GetProgramPath();
  std::string folder = self.substr(0, self.rfind('\\'));
  bool removed_self = platform::RemovePrivateCopy(self.c_str(), folder.c_str());
  return WriteWhole(out,
                    std::to_string(removed) + "\n" + (removed_self ? "removed itself" : "still here") + "\n")
             ? 0
             : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--in-job") return HandOverInJob(argv[2]);
  if (argc >= 4 && std::wstring(argv[1]) == L"--leftovers") return RemoveLeftovers(argv[2], argv[3]);
  if (argc >= 2) return Report(argv[1]);
  return 4;
}
