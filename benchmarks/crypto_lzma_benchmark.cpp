// Benchmarks of the trust and compression hot paths against the command-line
// tools doing the same work on the same files:
//   SHA1/200MiB          SHA1Digest::Of          vs openssl dgst -sha1, sha1sum
//   Verify/1MiB, /20MiB  VerifySignature         vs openssl dgst -sha1 + one openssl pkeyutl
//   ApplyPublicKey       one 1024-bit power 65537
//   Decompress/...       DecompressString        vs xz --format=lzma -dc
// The tools' times are wall-clock times of the whole command (best of
// three), reading the file from the page cache; ours work on the bytes in
// memory. Each row prints the tool's time, our best iteration and ours /
// tool as "ratio".
//
// The input files come from run_crypto_lzma.sh, in $CC_BENCH_DATA.
//
// Peak memory: crypto_lzma_benchmark --peak-memory FILE decodes FILE once
// and prints its peak resident size beside input + 1.5 x output + 16 MiB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/cc_string.h"
#include "compression/cc_lzma.h"
#include "trust/rsa_verifier.h"
#include "trust/sha1.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

std::string DataFile(const std::string& name) {
  const char* dir = std::getenv("CC_BENCH_DATA");
  return std::string(dir ? dir : ".") + "/" + name;
}

// The whole file in one CCString, read straight into its buffer.
CCString ReadFile(const std::string& path) {
  CCString out;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return out;
  std::streamoff size = in.tellg();
  in.seekg(0);
  if (size > 0) in.read(out.GetBufferSetLength(static_cast<int>(size)), size);
  return out;
}

// Best wall-clock time of `runs` runs of a shell command, in seconds; -1
// when it fails.
double TimeCommand(const std::string& command, int runs = 3) {
  double best = -1;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) return -1;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Adds the comparison counters: the tool's time, our best iteration and
// the ratio of the two (best against best, as machines shared with other
// work make single runs noisy).
class Comparison {
 public:
  Comparison(benchmark::State& state, double tool_seconds, const char* tool_name)
      : state_(state), tool_seconds_(tool_seconds), tool_name_(tool_name) {}
  ~Comparison() {
    state_.counters[std::string(tool_name_) + "_ms"] = tool_seconds_ * 1e3;
    state_.counters["ours_ms"] = best_ * 1e3;
    if (tool_seconds_ > 0) state_.counters["ratio"] = best_ / tool_seconds_;
  }
  void SetToolSeconds(double seconds) { tool_seconds_ = seconds; }
  // Times one iteration of the work.
  template <class Work>
  void Time(Work&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (best_ < 0 || seconds < best_) best_ = seconds;
  }

 private:
  benchmark::State& state_;
  double tool_seconds_;
  const char* tool_name_;
  double best_ = -1;
};

void BM_SHA1(benchmark::State& state) {
  const std::string path = DataFile("sha1-200MiB.bin");
  CCString data = ReadFile(path);
  if (data.IsEmpty()) return state.SkipWithError(("missing " + path).c_str());
  double openssl = TimeCommand("openssl dgst -sha1 " + Quote(path) + " > /dev/null");
  double sha1sum = TimeCommand("sha1sum " + Quote(path) + " > /dev/null");
  state.counters["sha1sum_ms"] = sha1sum * 1e3;
  {
    Comparison comparison(state, openssl, "openssl");
    for (auto _ : state) {
      comparison.Time([&] {
        SHA1Digest digest = SHA1Digest::Of(data.GetText(), static_cast<size_t>(data.GetLength()));
        benchmark::DoNotOptimize(digest);
      });
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetLength());
}
BENCHMARK(BM_SHA1)->Name("SHA1/200MiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_Verify(benchmark::State& state, const char* name) {
  const std::string path = DataFile(name);
  CCString blob = ReadFile(path);
  if (blob.IsEmpty()) return state.SkipWithError(("missing " + path).c_str());
  if (VerifySignature(PackageSigningKey, blob).IsEmpty())
    return state.SkipWithError(
        "the blob does not verify with the built-in package key (a non-development build?)");
  double digest = TimeCommand("openssl dgst -sha1 " + Quote(path) + " > /dev/null");
  double raw =
      TimeCommand("openssl pkeyutl -verifyrecover -pubin -inkey " + Quote(DataFile("package.pub.pem")) +
                  " -pkeyopt rsa_padding_mode:none -in " + Quote(path + ".block") + " > /dev/null");
  state.counters["openssl_dgst_ms"] = digest * 1e3;
  state.counters["openssl_pkeyutl_ms"] = raw * 1e3;
  {
    Comparison comparison(state, digest >= 0 && raw >= 0 ? digest + raw : -1, "openssl_both");
    for (auto _ : state) {
      comparison.Time([&] {
        CCString payload = VerifySignature(PackageSigningKey, blob);  // shared: the payload is copied once
        benchmark::DoNotOptimize(payload.GetText());
      });
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blob.GetLength());
}
BENCHMARK_CAPTURE(BM_Verify, 1MiB, "blob-1MiB.sig")
    ->Name("Verify/1MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Verify, 20MiB, "blob-20MiB.sig")
    ->Name("Verify/20MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ApplyPublicKey(benchmark::State& state) {
  std::mt19937 random(1);
  uint8_t block[128];
  for (uint8_t& byte : block) byte = static_cast<uint8_t>(random());
  block[0] = 0;  // below the modulus
  for (auto _ : state) {
    RSAVerifier verifier(PackageSigningKey, 128);
    verifier.LoadValue(block, 128);
    verifier.ApplyPublicKey();
    benchmark::DoNotOptimize(verifier.GetBytes());
  }
}
BENCHMARK(BM_ApplyPublicKey)->Name("ApplyPublicKey/1024bit_e65537")->Unit(benchmark::kMicrosecond);

void BM_Decompress(benchmark::State& state, const char* name) {
  const std::string path = DataFile(name);
  CCString input = ReadFile(path);
  if (input.IsEmpty()) return state.SkipWithError(("missing " + path).c_str());
  int64_t produced = 0;
  {
    CCLZMA check;
    produced = DecompressString(input, check).GetLength();
    if (check.GetState() != 0) return state.SkipWithError("the stream does not decode");
  }
  // Decoding takes long enough for the load of a shared machine to change
  // between two runs: xz and ours take turns, five times, best against best.
  const std::string xz_command = "xz --format=lzma -dc " + Quote(path) + " > /dev/null";
  double xz = -1;
  {
    Comparison comparison(state, 0, "xz");
    for (int round = 0; round < 5; ++round) {
      double seconds = TimeCommand(xz_command, 1);
      if (seconds >= 0 && (xz < 0 || seconds < xz)) xz = seconds;
      comparison.Time([&] {
        CCLZMA lzma;
        CCString output = DecompressString(input, lzma);
        benchmark::DoNotOptimize(output.GetText());
      });
    }
    comparison.SetToolSeconds(xz);
    for (auto _ : state) {
      CCLZMA lzma;
      CCString output = DecompressString(input, lzma);
      benchmark::DoNotOptimize(output.GetText());
    }
  }
  state.counters["in_MiB"] = input.GetLength() / 1048576.0;
  state.counters["out_MiB"] = static_cast<double>(produced) / 1048576.0;
  state.counters["ns_per_out_byte"] =
      benchmark::Counter(static_cast<double>(produced) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * produced);
}
BENCHMARK_CAPTURE(BM_Decompress, realistic, "realistic-20MiB.lzma")
    ->Name("Decompress/realistic_20MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Decompress, incompressible, "random-20MiB.lzma")
    ->Name("Decompress/incompressible_20MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Decompress, expanding64, "expand-64MiB.lzma")
    ->Name("Decompress/expanding_64MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Decompress, expanding256, "expand-256MiB.lzma")
    ->Name("Decompress/expanding_256MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// VmHWM of this process, in bytes (-1 when unknown).
long long PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

int MeasurePeak(const char* path) {
  CCString input = ReadFile(path);
  if (input.IsEmpty()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  long long before = PeakResident();
  CCLZMA lzma;
  auto start = std::chrono::steady_clock::now();
  CCString output = DecompressString(input, lzma);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long long peak = PeakResident();
  double mib = 1048576.0;
  double bound = input.GetLength() + 1.5 * output.GetLength() + 16 * mib;
  std::printf(
      "peak memory, %s: input %.1f MiB, output %.1f MiB (decoded once in %.0f ms), resident before decoding "
      "%.1f MiB, peak %.1f MiB; bound input + 1.5 x output + 16 MiB = %.1f MiB: %s\n",
      path, input.GetLength() / mib, output.GetLength() / mib, seconds * 1e3, before / mib, peak / mib,
      bound / mib, lzma.GetState() == 0 && peak <= bound ? "within" : "EXCEEDED");
  return lzma.GetState() == 0 && peak <= bound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) return MeasurePeak(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
