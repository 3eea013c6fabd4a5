// The Windows form of program_runner.cpp: the program started with
// CreateProcessW inside a job of its own, its standard streams on files, its
// environment block made from the given variables. The exit code is taken
// modulo 256, as POSIX reports it, so tests compare the same numbers.
//
// The message boxes of a Windows program are windows, not lines on standard
// error: while the job runs, each box is read and written to the error text
// in the terminal's words ("Caption: text", " [y/N] " after a question) and
// answered as a user would, a question from the next line of the input
// ("y" or "yes" is Yes, anything else No). The run ends when the last of the
// job's programs has ended (a relaunched copy runs on after its starter).
// The shell's progress dialog is read the same way, each time its text
// changes: its lines and the percentage, "Removing Sky  40%", as the
// terminal's display prints them.
#include "tests/driver/program_runner.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/win32/wide_text.h"
#include "tests/support/temp_dir.h"

namespace driver_testing {
namespace {

using platform::win32::Wide;

constexpr DWORD kTimeoutMs = 120 * 1000;
constexpr DWORD kPollMs = 20;
constexpr DWORD kShownMs = 300;  // many polls, even on a busy machine
constexpr size_t kMaxProcesses = 64;

// One argument as the POSIX form of the program rebuilds its command line
// (and as a user types it): in double quotes when empty or holding a space
// or tab, otherwise as it stands. The program reads its command line whole,
// not through the C runtime's parser, so nothing is escaped.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t") == std::wstring::npos) return argument;
  return L"\"" + argument + L"\"";
}

// The text-mode output of a Windows program ends its lines with CR LF: read
// as the program wrote them.
std::string WithoutCarriageReturns(std::string text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
  text.resize(kept);
  return text;
}

// A file handle the child inherits, closed here at scope end.
class Inherited {
 public:
  Inherited(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(platform::win32::WidePath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  }
  ~Inherited() { CloseHandle(handle_); }
  Inherited(const Inherited&) = delete;
  Inherited& operator=(const Inherited&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The value of a variable of this process, if set.
bool Current(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return false;
  value.assign(buffer, length);
  return true;
}

// The job's processes that are the program or its copies, not the system's
// helpers the program's COM use may have started (they live on).
std::vector<DWORD> ProgramsOf(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[kMaxProcesses];
  } ids{};
  ids.list.NumberOfAssignedProcesses = kMaxProcesses;
  std::vector<DWORD> out;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) return out;
  wchar_t system[MAX_PATH];
  UINT system_length = GetSystemWindowsDirectoryW(system, MAX_PATH);
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < kMaxProcesses; ++i) {
    DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) continue;
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    bool found = QueryFullProcessImageNameW(process, 0, image, &length);
    CloseHandle(process);
    if (!running) continue;
    bool helper = found && system_length > 0 && system_length < MAX_PATH && length >= system_length &&
                  CompareStringOrdinal(image, static_cast<int>(system_length), system,
                                       static_cast<int>(system_length), TRUE) == CSTR_EQUAL;
    if (!helper) out.push_back(pid);
  }
  return out;
}

std::wstring WindowText(HWND window) {
  wchar_t buffer[4096];
  int length = GetWindowTextW(window, buffer, 4096);
  return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

// The message text of a box: its longest static control.
std::wstring MessageText(HWND box) {
  std::wstring longest;
  HWND child = nullptr;
  while ((child = FindWindowExW(box, child, L"Static", nullptr)) != nullptr) {
    std::wstring text = WindowText(child);
    if (text.size() > longest.size()) longest = text;
  }
  return longest;
}

bool IsYes(std::string line) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  size_t start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  line = line.substr(start);
  for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return line == "y" || line == "yes";
}

// Reads and answers the message boxes of a set of processes.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(const std::string& input) : input_(input) {}

  void AnswerBoxesOf(const std::vector<DWORD>& pids) {
    pids_ = &pids;
    EnumWindows(&BoxAnswerer::Visit, reinterpret_cast<LPARAM>(this));
  }
  const std::string& transcript() const { return transcript_; }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    reinterpret_cast<BoxAnswerer*>(self)->Consider(window);
    return TRUE;
  }

  void Consider(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (std::find(pids_->begin(), pids_->end(), pid) == pids_->end() || !IsWindowVisible(window)) return;
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) == 0 || std::wstring(name) != L"#32770") return;
    HWND yes = GetDlgItem(window, IDYES), ok = GetDlgItem(window, IDOK);
    if (!yes && !ok) {
      // Not a message box: the progress dialog has only Cancel.
      if (GetDlgItem(window, IDCANCEL)) ReadProgress(window);
      return;
    }
    if (!answered_.insert(window).second) return;
    std::string caption = platform::win32::Narrow(WindowText(window));
    std::string message =
        (caption.empty() ? "" : caption + ": ") + platform::win32::Narrow(MessageText(window));
    int button = IDOK;
    if (yes) {
      std::string line;
      bool read = static_cast<bool>(std::getline(input_, line));
      button = read && IsYes(line) ? IDYES : IDNO;
      transcript_ += message + " [y/N] \n";
    } else {
      transcript_ += message + "\n";
    }
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
  }

  // The dialog's lines (its non-empty static controls) and the position of
  // its bar, written once each time they change.
  void ReadProgress(HWND dialog) {
    std::string text;
    HWND child = nullptr;
    while ((child = FindWindowExW(dialog, child, L"Static", nullptr)) != nullptr) {
      std::string line = platform::win32::Narrow(WindowText(child));
      if (line.empty() || !IsWindowVisible(child)) continue;
      text += (text.empty() ? "" : " ") + line;
    }
    HWND bar = FindWindowExW(dialog, nullptr, PROGRESS_CLASSW, nullptr);
    DWORD_PTR low = 0, high = 0, position = 0;
    if (bar && SendMessageTimeoutW(bar, PBM_GETRANGE, TRUE, 0, SMTO_ABORTIFHUNG, kPollMs, &low) &&
        SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kPollMs, &high) &&
        SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kPollMs, &position) &&
        static_cast<int>(high) > static_cast<int>(low)) {
      long long span = static_cast<int>(high) - static_cast<int>(low);
      long long percent = (static_cast<int>(position) - static_cast<int>(low)) * 100LL / span;
      std::string number = std::to_string(std::clamp(percent, 0LL, 100LL));
      text += "  " + std::string(3 - number.size(), ' ') + number + "%";
    }
    std::string& last = progress_[dialog];
    if (text.empty() || text == last) return;
    last = text;
    transcript_ += text + "\n";
  }

  std::istringstream input_;
  const std::vector<DWORD>* pids_ = nullptr;
  std::map<HWND, std::string> progress_;
  std::set<HWND> answered_;
  std::string transcript_;
};

}  // namespace

RunResult RunProgram(const RunSpec& spec) {
  testing_support::TempDir io;
  std::string input = io.Join("stdin"), output = io.Join("stdout"), error = io.Join("stderr");
  testing_support::WriteFile(input, spec.input);

  // The given variables, and those a Windows program needs to run at all
  // (the system's folders, PATH) unless given.
  std::vector<std::wstring> entries;
  auto given = [&spec](const std::string& name) {
    return std::any_of(spec.environment.begin(), spec.environment.end(), [&](const auto& entry) {
      return CompareStringOrdinal(Wide(entry.first).c_str(), -1, Wide(name).c_str(), -1, TRUE) == CSTR_EQUAL;
    });
  };
  for (const char* passed : {"PATH", "SystemRoot", "windir", "SystemDrive", "COMSPEC", "TEMP", "TMP",
                             "USERPROFILE", "LOCALAPPDATA", "APPDATA"}) {
    std::wstring value;
    if (!given(passed) && Current(Wide(passed).c_str(), value))
      entries.push_back(Wide(passed) + L"=" + value);
  }
  // The recording plug-in holds each progress report (and its call, when it
  // reports nothing) on screen long enough for the polling below to read it.
  if (!given("PLG_PROGRESS_DELAY_MS"))
    entries.push_back(L"PLG_PROGRESS_DELAY_MS=" + std::to_wstring(kShownMs));
  for (const auto& [name, value] : spec.environment) entries.push_back(Wide(name) + L"=" + Wide(value));
  // The block is sorted by name, as Windows keeps it.
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';

  std::wstring command_line = Quoted(Wide(spec.argv0.empty() ? spec.program : spec.argv0));
  for (const std::string& argument : spec.arguments) command_line += L" " + Quoted(Wide(argument));

  RunResult result;
  if (spec.unprivileged) return result;  // no unprivileged user here: such tests are left out
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return result;
  PROCESS_INFORMATION info{};
  {
    Inherited in(input, false), out(output, true), err(error, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = spec.no_input ? nullptr : in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::wstring program = platform::win32::WidePath(spec.program);
    std::wstring folder = platform::win32::WidePath(spec.folder);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                        spec.folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
      CloseHandle(job);
      return result;
    }
  }
  AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  result.pid = static_cast<int>(info.dwProcessId);
  BoxAnswerer answerer(spec.input);
  bool ended = false;
  for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollMs) {
    std::vector<DWORD> programs = ProgramsOf(job);
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0 && programs.empty()) {
      ended = true;
      break;
    }
    programs.push_back(info.dwProcessId);
    answerer.AnswerBoxesOf(programs);
    Sleep(kPollMs);
  }
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    result.exit_code = static_cast<int>(code & 0xFF);
  } else {
    TerminateJobObject(job, 1);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hProcess);
  CloseHandle(job);
  result.output = WithoutCarriageReturns(testing_support::ReadFile(output));
  result.error = WithoutCarriageReturns(testing_support::ReadFile(error)) + answerer.transcript();
  return result;
}

}  // namespace driver_testing
