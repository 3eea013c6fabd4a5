// Downloads from a local nginx through cc::HTTPClient into memory, beside
// `curl -s -o /dev/null` on the same files in the same run, and prints the
// throughputs and the ratio of wall times (client / curl), with the peak
// resident memory of a 200 MiB download made in a fresh child process.
//
//   http_download_bench [rounds]          (default 5; medians are reported)
//
// Not a test: the figures depend on the machine. Targets: 200 MiB at most
// 0.9x curl's time, 20 MiB and 20 MiB chunked at most 1.0x, peak RSS of the
// 200 MiB download at most 1.5 x body + 16 MiB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http/http_client.h"
#include "tests/support/nginx_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program and waits for it; returns the wall time, fills the child's
// peak RSS (KiB) and its first line of output when asked.
double Run(const std::vector<std::string>& argv, long* max_rss_kb = nullptr, std::string* output = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double elapsed = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(2);
  }
  if (max_rss_kb) *max_rss_kb = usage.ru_maxrss;
  if (output) *output = text;
  return elapsed;
}

double ClientDownload(const std::string& url, int64_t expected) {
  auto start = Clock::now();
  cc::HTTPClient client;
  client.Request("GET", url.c_str());
  CCString body = client.Body();
  double elapsed = Seconds(start);
  if (body.GetLength() != expected) {
    std::fprintf(stderr, "short body: %d of %lld bytes\n", body.GetLength(),
                 static_cast<long long>(expected));
    std::exit(2);
  }
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The child of the memory measurement: one download, then its size.
  if (argc == 3 && std::strcmp(argv[1], "--download") == 0) {
    cc::HTTPClient client;
    client.Request("GET", argv[2]);
    CCString body = client.Body();
    std::printf("%d\n", body.GetLength());
    return 0;
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  testing_support::NginxServer nginx;
  const int64_t kMiB = 1048576;
  struct Case {
    const char* name;
    const char* path;
    int64_t size;
    double target;
  };
  const Case cases[] = {
      {"200 MiB", "/big.bin", 200 * kMiB, 0.9},
      {"20 MiB", "/mid.bin", 20 * kMiB, 1.0},
      {"20 MiB chunked", "/chunked/mid.bin", 20 * kMiB, 1.0},
  };
  testing_support::WritePatternFile(nginx.root() + "/big.bin", 200 * kMiB, 1);
  testing_support::WritePatternFile(nginx.root() + "/mid.bin", 20 * kMiB, 2);

  std::printf("%-16s %12s %12s %12s %12s %8s %8s\n", "case", "client s", "client MB/s", "curl s", "curl MB/s",
              "ratio", "target");
  bool all_met = true;
  for (const Case& c : cases) {
    std::string url = nginx.url(c.path);
    ClientDownload(url, c.size);  // warm the page cache and the server
    Run({"curl", "-s", "-o", "/dev/null", url});
    std::vector<double> client_times, curl_times;
    for (int r = 0; r < rounds; ++r) {
      curl_times.push_back(Run({"curl", "-s", "-o", "/dev/null", url}));
      client_times.push_back(ClientDownload(url, c.size));
    }
    double client = Median(client_times);
    double curl = Median(curl_times);
    double ratio = client / curl;
    bool met = ratio <= c.target;
    all_met = all_met && met;
    std::printf("%-16s %12.4f %12.1f %12.4f %12.1f %8.2f %7.1fx %s\n", c.name, client, c.size / client / 1e6,
                curl, c.size / curl / 1e6, ratio, c.target, met ? "met" : "MISSED");
  }

  long rss_kb = 0;
  std::string out;
  Run({"/proc/self/exe", "--download", nginx.url("/big.bin")}, &rss_kb, &out);
  double rss_mib = rss_kb / 1024.0;
  double limit_mib = 1.5 * 200 + 16;
  bool rss_met = rss_mib <= limit_mib;
  std::printf("peak RSS of the 200 MiB download: %.1f MiB (limit %.1f MiB) %s\n", rss_mib, limit_mib,
              rss_met ? "met" : "MISSED");
  return all_met && rss_met ? 0 : 1;
}
