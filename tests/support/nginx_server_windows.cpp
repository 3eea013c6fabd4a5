// The Windows form of nginx_server.cpp: processes over CreateProcessW,
// ports over WinSock, and the servers started on the Linux side by the
// peer broker, in the test's own folder.
#include "tests/support/nginx_server.h"

#include <winsock2.h>

// After winsock2.h, as WinSock asks.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/win32/wide_text.h"
#include "tests/support/peer_broker.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using platform::win32::Narrow;
using platform::win32::Wide;

// Fractions are dropped, so 1.9 ms counts as 1. The steady clock keeps the timeouts right when the
// system time is changed.
int ElapsedMs(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One argument as the C runtime's command-line parser reads it back:
// quotes around it when needed, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument has to be quoted as well: written as nothing, it would vanish from the
  // command line and shift those after it.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are escapes only before a quote, so a run of them is held back until the next
    // character is known. One backslash and a quote become three backslashes and a quote (1 * 2 +
    // 1); before other characters the run goes out unchanged.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote comes next, so a trailing run is doubled; otherwise its last backslash would
  // escape that quote.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Has to run before the first socket call. The static runs WSAStartup once, even with several
// threads, and keeps the result: after a failure each later call throws too.
void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

// ---- processes ---------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workdir) {
  if (argv.empty()) throw std::runtime_error("child process: no program");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  // Both ends were created inheritable, but the child may get only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // A child that reads its standard input meets the end at once instead of waiting for the
  // console.
  HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

  std::wstring command_line;
  // Quoted gives at least two quotes, so `command_line` is empty only before the first argument,
  // which goes without a space.
  for (const std::string& a : argv) command_line += (command_line.empty() ? L"" : L" ") + Quoted(Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::wstring program = Wide(argv[0]);
  std::wstring folder = Wide(workdir);
  // With the program named separately there is no search of PATH, so argv[0] should be a full
  // path, such as FindProgram returns. The command line is passed through data() because
  // CreateProcessW may write into it.
  BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                workdir.empty() ? nullptr : folder.c_str(), &startup, &info);
  // Saved before the CloseHandle calls, which may replace the last error.
  DWORD error = GetLastError();
  // The child has its own copy. If this one stayed open, the pipe would never break and ReadLine
  // could not see the end of the output.
  CloseHandle(write_end);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  if (!started) {
    CloseHandle(read_end);
    throw std::runtime_error("cannot start " + argv[0] + " (error " + std::to_string(error) + ")");
  }
  CloseHandle(info.hThread);
  process_handle_ = info.hProcess;
  out_handle_ = read_end;
  pid_ = static_cast<int>(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (process_handle_) {
    // Windows has no polite request to end a console process from outside.
    if (WaitForSingleObject(process_handle_, 0) == WAIT_TIMEOUT) TerminateProcess(process_handle_, 1);
    // TerminateProcess returns before the process is gone, so its end is awaited here, for at most
    // 5 s.
    WaitForSingleObject(process_handle_, 5000);
    CloseHandle(process_handle_);
  }
  if (out_handle_) CloseHandle(out_handle_);
}

bool ChildProcess::Running() {  // NOLINT(readability-make-member-function-const): as on POSIX
  return process_handle_ && WaitForSingleObject(process_handle_, 0) == WAIT_TIMEOUT;
}

int ChildProcess::Wait(int timeout_ms) {
  if (!process_handle_) return -1;
  // On a timeout the handle stays open, so the caller can wait again and the destructor can still
  // end the process.
  if (WaitForSingleObject(process_handle_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_handle_, &code);
  // Once the process has ended the handle is given up: Running() is then false and a second Wait
  // gives -1. The pipe stays open, so output left in it can still be read.
  CloseHandle(process_handle_);
  process_handle_ = nullptr;
  pid_ = -1;
  return static_cast<int>(code);
}

std::string ChildProcess::ReadLine(int timeout_ms) {
  auto start = Clock::now();
  for (;;) {
    // Buffered text is looked at before the clock and the pipe, so a complete line is returned
    // even with a timeout of 0. From "a\r\nb" this call returns "a" and "b" stays in `pending_`
    // until its line feed arrives.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (ElapsedMs(start) >= timeout_ms) throw std::runtime_error("child process: no output line in time");
    DWORD waiting = 0;
    // Peeking doesn't block, which keeps the timeout in force. It fails once the child's end is
    // closed and the pipe is empty; a last line without a line feed is then not returned.
    if (!PeekNamedPipe(out_handle_, nullptr, 0, nullptr, &waiting, nullptr))
      throw std::runtime_error("child process ended its output");
    if (waiting == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    char buffer[4096];
    DWORD n = 0;
    // Asks for no more than is already waiting, so this read returns at once.
    if (!::ReadFile(out_handle_, buffer, std::min<DWORD>(waiting, sizeof buffer), &n, nullptr) || n == 0)
      throw std::runtime_error("child process ended its output");
    pending_.append(buffer, n);
  }
}

int FreeLoopbackPort() {
  StartSockets();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the system choose; getsockname below writes the chosen port into `address`. The
  // socket is closed again, so the number is not reserved for the caller.
  sockaddr_in address = Loopback(0);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    throw std::runtime_error("bind failed");
  }
  int length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  return ntohs(address.sin_port);
}

bool WaitForPort(int port, int timeout_ms) {
  StartSockets();
  auto start = Clock::now();
  // The time is checked between tries only: a timeout of 0 gives false without a try, and a slow
  // connect can run past the limit.
  while (ElapsedMs(start) < timeout_ms) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(port);
    bool ok = s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s != INVALID_SOCKET) closesocket(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string FindProgram(const std::string& name) {
  const wchar_t* extension = std::filesystem::path(Wide(name)).has_extension() ? nullptr : L".exe";
  wchar_t found[MAX_PATH];
  // When the buffer is too small the result is the size needed, not a length written, so MAX_PATH
  // or more counts as not found.
  DWORD length = SearchPathW(nullptr, Wide(name).c_str(), extension, MAX_PATH, found, nullptr);
  return length > 0 && length < MAX_PATH ? Narrow(std::wstring(found, length)) : "";
}

// ---- the servers, on the Linux side ------------------------------------------------

NginxServer::NginxServer() : NginxServer(0) {}

NginxServer::NginxServer(int fixed_port) {
  // The folder is there before nginx starts, and tests can put files into it as soon as the
  // constructor returns.
  std::filesystem::create_directories(std::filesystem::path(Wide(root())));
  // A throw here leaves the object unconstructed, so the destructor doesn't run and no stop
  // request is sent.
  PeerServer server = StartPeerServer({"nginx", dir_.path(), fixed_port});
  peer_ = server.id;
  // Taken from the answer even for a fixed port; the default constructor passes 0 and learns its
  // port here.
  port_ = server.port;
}

// Members are destroyed after this body, so the server is told to stop while `dir_` still exists.
NginxServer::~NginxServer() { StopPeerServer(peer_); }

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::AccessLog() const {
  // Read afresh at each call; before the file exists the log counts as empty.
  return Exists(dir_.Join("access.log")) ? ReadFile(dir_.Join("access.log")) : "";
}

std::string NginxServer::ErrorLog() const { return dir_.Join("error.log"); }

TinyproxyServer::TinyproxyServer() {
  PeerServer server = StartPeerServer({"tinyproxy", dir_.path()});
  peer_ = server.id;
  port_ = server.port;
}

TinyproxyServer::~TinyproxyServer() { StopPeerServer(peer_); }

std::string TinyproxyServer::Log() const { return dir_.Join("tinyproxy.log"); }

ScriptedServer::ScriptedServer(const std::string& script_json) : ScriptedServer("", script_json, 0) {}

ScriptedServer::ScriptedServer(const std::string& script_json, int fixed_port)
    : ScriptedServer("", script_json, fixed_port) {}

// With two texts the first is the server script, whereas the one-text form takes the JSON script.
ScriptedServer::ScriptedServer(const std::string& server_script, const std::string& script_json)
    : ScriptedServer(server_script, script_json, 0) {}

ScriptedServer::ScriptedServer(const std::string& server_script, const std::string& script_json,
                               int fixed_port) {
  // The script travels inside the request itself; an empty `server_script` is left out of it by
  // StartPeerServer.
  PeerServer server = StartPeerServer({"scripted", dir_.path(), fixed_port, script_json, server_script});
  peer_ = server.id;
  port_ = server.port;
}

ScriptedServer::~ScriptedServer() { StopPeerServer(peer_); }

std::string ScriptedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testing_support
