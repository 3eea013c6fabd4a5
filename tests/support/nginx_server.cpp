/*
 * Runs helper servers as child processes for tests, reached over loopback ports. ChildProcess is
 * the base: it forks and execs a program, keeps its standard output on a pipe and ends it in the
 * destructor. The server classes write their configuration into a temporary folder, start a
 * ChildProcess there and wait until it is ready: nginx and tinyproxy by connecting to the port,
 * the scripted server by the line it prints. Their destructors drop the process explicitly, before
 * the members are destroyed.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool RunningAsRoot() { return geteuid() == 0; }

// Lets an unprivileged worker (nginx's, tinyproxy's) read the folder.
void OpenUp(const std::string& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

}  // namespace

// ---- processes ---------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workdir) {
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of other programs started meanwhile; one that inherited the write
  // end would hold it open, and the reader would not see the output end. The dup2 copy on
  // descriptor 1 does not carry the flag, so it survives execv.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // Exit codes 126 and 127 mark a failed chdir and a failed exec. The constructor does not
    // report them: a program that cannot be run shows up later, in ReadLine, Wait or Running.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent has to drop its own copy of the write end, or read would never return 0 once the
  // child has ended.
  close(pipe_fds[1]);
  pid_ = pid;
  out_ = pipe_fds[0];
}

// Asks the child to end with SIGTERM, polls for about 5 seconds and then kills it; the wait after
// the kill reaps it, so no zombie stays behind. After a Wait that got the exit status only the
// pipe is left to close.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (ElapsedMs(start) > 5000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (out_ >= 0) close(out_);
}

// Not const: waitpid reaps the child once it has ended.
bool ChildProcess::Running() {  // NOLINT(readability-make-member-function-const): see above
  int status = 0;
  return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

// Returns the exit code, or -1 for a time-out, a death by signal or a child already reaped, which
// the caller cannot tell apart. A time-out leaves the child running, for another Wait or the
// destructor.
int ChildProcess::Wait(int timeout_ms) {
  auto start = Clock::now();
  while (pid_ > 0) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;  // reaped: nothing left for the destructor
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 || ElapsedMs(start) > timeout_ms) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// Returns the next line without its newline. Output arrives in arbitrary pieces, so what follows
// the newline stays in pending_ for the next call: after "a\nb" this returns "a" and keeps "b".
// Throws when the time is up or the output ends first, even if part of a line has come.
std::string ChildProcess::ReadLine(int timeout_ms) {
  auto start = Clock::now();
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Computed anew on each pass, so the time-out covers the whole line and not each read.
    int left = timeout_ms - ElapsedMs(start);
    if (left <= 0) throw std::runtime_error("child process: no output line in time");
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof(buffer));
    if (n <= 0) throw std::runtime_error("child process ended its output");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Binds to port 0, for which the system picks a free port, and reads the number back with
// getsockname. The socket is closed again, so the port is not reserved for the caller.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A connection shows only that something listens on the port, not that it is the server just
// started; the callers check their own child as well.
bool WaitForPort(int port, int timeout_ms) {
  auto start = Clock::now();
  while (ElapsedMs(start) < timeout_ms) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string FindProgram(const std::string& name) {
  const char* search_path = std::getenv("PATH");
  std::string path = search_path ? search_path : "";
  // Added at the end, so PATH wins, and programs in the sbin folders are found even when the
  // user's PATH leaves those out.
  path += ":/usr/sbin:/sbin:/usr/local/sbin:/usr/bin:/bin";
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// ---- nginx -------------------------------------------------------------------------

NginxServer::NginxServer() : NginxServer(0) {}

NginxServer::NginxServer(int fixed_port) {
  std::string nginx = FindProgram("nginx");
  if (nginx.empty())
    throw std::runtime_error("nginx is not installed (scripts/setup.sh installs nginx-light)");
  std::filesystem::create_directories(root());
  std::filesystem::create_directories(dir_.Join("temp"));
  // The empty body that the /chunked/ location appends to its answers.
  WriteFile(root() + "/empty", "");
  if (RunningAsRoot()) {
    OpenUp(dir_.path());
    OpenUp(root());
  }

  // A port can be taken between the probe and nginx's bind: try a few.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    // A fixed port is tried again on each attempt, while a probed one is replaced by a new one.
    port_ = fixed_port > 0 ? fixed_port : FreeLoopbackPort();
    std::ostringstream conf;
    conf << (RunningAsRoot() ? "user root root;\n" : "") << "worker_processes 1;\n"
         << "error_log " << ErrorLog() << " info;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         // One line per request: the connection number first, so tests can
         // tell kept connections from new ones.
         << "  log_format tests '$connection \"$request\" $status $body_bytes_sent \"$http_user_agent\" "
            "\"$http_range\" \"$http_if_modified_since\"';\n"
         << "  access_log " << dir_.Join("access.log") << " tests;\n"
         << "  client_body_temp_path " << dir_.Join("temp") << "/body;\n"
         << "  proxy_temp_path " << dir_.Join("temp") << "/proxy;\n"
         << "  fastcgi_temp_path " << dir_.Join("temp") << "/fastcgi;\n"
         << "  uwsgi_temp_path " << dir_.Join("temp") << "/uwsgi;\n"
         << "  scgi_temp_path " << dir_.Join("temp") << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  sendfile on;\n"
         << "  keepalive_requests 10000;\n"
         << "  keepalive_timeout 60s;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << ";\n"
         << "    root " << root() << ";\n"
         << "    location / { }\n"
         // The appended (empty) sub-request takes the Content-Length away,
         // so nginx sends these files chunked.
         << "    location /chunked/ { alias " << root() << "/; add_after_body /empty; addition_types *; }\n"
         << "  }\n"
         << "}\n";
    WriteFile(dir_.Join("nginx.conf"), conf.str());
    // With "daemon off" nginx stays in the process that ChildProcess started, so Running and the
    // destructor's SIGTERM apply to it; as a daemon it would leave that process at once.
    std::string globals = "daemon off; pid " + dir_.Join("nginx.pid") + ";";
    auto process =
        std::make_unique<ChildProcess>(std::vector<std::string>{nginx, "-e", ErrorLog(), "-p", dir_.path(),
                                                                "-c", dir_.Join("nginx.conf"), "-g", globals},
                                       dir_.path());
    // Both checks are needed: if another server took the port, the connection succeeds although
    // this nginx could not bind. After a failed attempt process_ stays null, and the local pointer
    // stops the child before the next pass.
    if (WaitForPort(port_, 10000) && process->Running()) process_ = std::move(process);
  }
  if (!process_) throw std::runtime_error("nginx did not start: " + ErrorLog());
}

NginxServer::~NginxServer() {
  // SIGTERM is nginx's fast shutdown; the destructor of the process waits.
  process_.reset();
}

// The path follows the port number directly, so it has to bring its own leading slash.
std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::AccessLog() const {
  // A log that does not exist yet reads as one without requests.
  return Exists(dir_.Join("access.log")) ? ReadFile(dir_.Join("access.log")) : "";
}

std::string NginxServer::ErrorLog() const { return dir_.Join("error.log"); }

// ---- tinyproxy ---------------------------------------------------------------------

TinyproxyServer::TinyproxyServer() {
  std::string tinyproxy = FindProgram("tinyproxy");
  if (tinyproxy.empty())
    throw std::runtime_error("tinyproxy is not installed (scripts/setup.sh installs it)");
  if (RunningAsRoot()) OpenUp(dir_.path());
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = FreeLoopbackPort();
    WriteFile(dir_.Join("tinyproxy.log"), "");
    // Started by root, tinyproxy changes to the user nobody, who could not write to a log file
    // that root had created with the usual permissions.
    if (RunningAsRoot()) chmod(dir_.Join("tinyproxy.log").c_str(), 0666);
    std::ostringstream conf;
    conf << (RunningAsRoot() ? "User nobody\nGroup nogroup\n" : "") << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 60\n"
         << "LogFile \"" << Log() << "\"\n"
         << "LogLevel Info\n"
         << "MaxClients 50\n"
         << "Allow 127.0.0.1\n"
         << "DisableViaHeader Yes\n";
    WriteFile(dir_.Join("tinyproxy.conf"), conf.str());
    // The option -d keeps tinyproxy in the foreground, so that the child held here is the server
    // itself.
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{tinyproxy, "-d", "-c", dir_.Join("tinyproxy.conf")}, dir_.path());
    if (WaitForPort(port_, 10000) && process->Running()) process_ = std::move(process);
  }
  if (!process_) throw std::runtime_error("tinyproxy did not start");
}

TinyproxyServer::~TinyproxyServer() { process_.reset(); }

std::string TinyproxyServer::Log() const { return dir_.Join("tinyproxy.log"); }

// ---- the scripted server -------------------------------------------------------------

// CC_SCRIPTED_SERVER: the path of scripted_server.py (tests/support/CMakeLists.txt).
ScriptedServer::ScriptedServer(const std::string& script_json)
    : ScriptedServer(CC_SCRIPTED_SERVER, script_json, 0) {}

ScriptedServer::ScriptedServer(const std::string& script_json, int fixed_port)
    : ScriptedServer(CC_SCRIPTED_SERVER, script_json, fixed_port) {}

ScriptedServer::ScriptedServer(const std::string& server_script, const std::string& script_json)
    : ScriptedServer(server_script, script_json, 0) {}

// The other constructors end here. The script gets the path of its JSON, the path of its request
// log and, only when one is fixed, the port; without that argument the port is known from its
// output alone.
ScriptedServer::ScriptedServer(const std::string& server_script, const std::string& script_json,
                               int fixed_port) {
  std::string python = FindProgram("python3");
  if (python.empty()) throw std::runtime_error("python3 is not installed");
  WriteFile(dir_.Join("script.json"), script_json);
  std::vector<std::string> argv{python, server_script, dir_.Join("script.json"), dir_.Join("requests.log")};
  if (fixed_port > 0) argv.push_back(std::to_string(fixed_port));
  process_ = std::make_unique<ChildProcess>(argv, dir_.path());
  // This is also the wait for readiness: the first line has to be "PORT " and a number, so "PORT
  // 8123" sets port_ to 8123. If python3 ends without printing a line, ReadLine throws.
  std::string line = process_->ReadLine(15000);
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("scripted server: unexpected output " + line);
  port_ = std::stoi(line.substr(5));
}

ScriptedServer::~ScriptedServer() { process_.reset(); }

std::string ScriptedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testing_support
