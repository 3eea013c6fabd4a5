// One piece of our work per run, for the side-by-side table. Each command
// does the same input and output as the tool it is compared with, so the
// two can be timed as whole processes:
//
//   side_by_side_bench download URL BYTES      cc::HTTPClient, the body held
//                                              in memory (curl -o /dev/null)
//   side_by_side_bench sha1-file FILE          SHA1Hasher over the file read in
//                                              pieces, digest printed
//                                              (openssl dgst -sha1 FILE)
//   side_by_side_bench sha1-memory MIB         SHA1Digest::Of over a buffer
//                                              already in memory (openssl speed)
//   side_by_side_bench verify FILE             VerifySignature of the blob read
//                                              into memory (openssl dgst + pkeyutl)
//   side_by_side_bench decode IN OUT BYTES     the .lzma stream decoded into OUT
//                                              as the updater does it
//                                              (xz --format=lzma -dc IN > OUT)
//   side_by_side_bench fresh-memory BYTES      no work of a tool's: what holding
//                                              BYTES in memory costs by itself,
//                                              faulted in as a body's pages are
//                                              and given back
//
// Each checks its result (sizes, a payload that verifies, a stream that
// decodes) and exits 1 when it is wrong, so a fast failure is never taken
// for a fast run. Each prints "seconds S" last: its own time of the work, to
// set beside a tool that reports its own (curl's time_total, openssl
// speed's rate). sha1-memory also prints "faults N", the page faults taken
// while hashing, which must be none: the buffer is written before the clock
// starts. fresh-memory prints "fault-in S" and "release S" before it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/cc_string.h"
#include "common/path_util.h"
#include "compression/cc_lzma.h"
#include "compression/decompress_to_file.h"
#include "net/http/http_client.h"
#include "platform/memory.h"
#include "trust/sha1.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

constexpr long long kMiB = 1048576;
constexpr long long kMaxString = 2147483647;  // a CCString holds fewer bytes

class Stopwatch {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

int Fail(const char* what) {
  std::fprintf(stderr, "side_by_side_bench: %s\n", what);
  return 1;
}

int Download(const char* url, long long expected) {
  Stopwatch watch;
  cc::HTTPClient client;
  client.Request("GET", url);
  CCString body = client.Body();
  double seconds = watch.Seconds();
  if (body.GetLength() != expected) return Fail("the body has the wrong size");
  std::printf("seconds %.6f\n", seconds);
  return 0;
}

int Sha1File(const char* path) {
  Stopwatch watch;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open the input");
  // The size openssl dgst reads with: the same number of system calls.
  constexpr size_t kPiece = 8192;
  char piece[kPiece];
  SHA1Hasher hasher;
  ssize_t n;
  while ((n = read(fd, piece, kPiece)) > 0) hasher.Update(piece, static_cast<size_t>(n));
  close(fd);
  if (n < 0) return Fail("cannot read the input");
  SHA1Digest digest = hasher.Finish();
  double seconds = watch.Seconds();
  std::printf("SHA1(%s)= ", path);
  for (int i = 0; i < SHA1Digest::kSize; ++i) std::printf("%02x", digest.bytes[i]);
  std::printf("\nseconds %.6f\n", seconds);
  return 0;
}

int Sha1Memory(long long mib) {
  if (mib <= 0 || mib > 4096) return Fail("the size is out of range");
  const size_t size = static_cast<size_t>(mib * kMiB);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  // Every page written before the clock starts, with bytes that are not
  // all alike (as a payload's would be).
  for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
  // The library's first call sets up its method tables: not part of the hash.
  SHA1Digest::Of(buffer.get(), 4096);
  long faults = MinorFaults();
  Stopwatch watch;
  SHA1Digest digest = SHA1Digest::Of(buffer.get(), size);
  double seconds = watch.Seconds();
  faults = MinorFaults() - faults;
  std::printf("digest %02x%02x%02x%02x\nfaults %ld\nseconds %.6f\n", digest.bytes[0], digest.bytes[1],
              digest.bytes[2], digest.bytes[3], faults, seconds);
  return 0;
}

int Verify(const char* path) {
  Stopwatch watch;
  CCString blob = PathUtil::ReadWholeFile(CCString(path));
  if (blob.GetLength() <= 128) return Fail("cannot read the input");
  const int expected = blob.GetLength() - 128;
  CCString payload = VerifySignature(PackageSigningKey, std::move(blob));
  double seconds = watch.Seconds();
  if (payload.GetLength() != expected) return Fail("the blob does not verify");
  std::printf("seconds %.6f\n", seconds);
  return 0;
}

int Decode(const char* in, const char* out, long long expected) {
  Stopwatch watch;
  CCString input = PathUtil::ReadWholeFile(CCString(in));
  if (input.IsEmpty()) return Fail("cannot read the input");
  CCLZMA lzma;
  // The updater's own way: straight into the file through one buffer.
  if (DecompressToFile(input, lzma, CCString(out)) != UnpackResult::kWritten)
    return Fail("the stream does not decode into the output");
  double seconds = watch.Seconds();
  struct stat written {};
  if (stat(out, &written) != 0 || written.st_size != expected) return Fail("the output has the wrong size");
  std::printf("seconds %.6f\n", seconds);
  return 0;
}

int FreshMemory(long long bytes) {
  if (bytes <= 0 || bytes >= kMaxString) return Fail("the size is out of range");
  Stopwatch watch;
  CCString held;
  char* data = held.GetBufferSetLength(static_cast<int>(bytes));
  const auto size = static_cast<size_t>(bytes);
  if (platform::AdviseLargePages(data, size)) {
    for (size_t i = 0; i < size; i += 4096) data[i] = 1;
  } else {
    // The pieces a body's pages are faulted in by.
    constexpr size_t kPiece = size_t{4} << 20;
    for (size_t i = 0; i < size; i += kPiece)
      platform::FaultInForWriting(data + i, std::min(kPiece, size - i));
  }
  const double fault_in = watch.Seconds();
  Stopwatch release;
  held.Clear();
  const double given_back = release.Seconds();
  std::printf("fault-in %.6f\nrelease %.6f\nseconds %.6f\n", fault_in, given_back, watch.Seconds());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const char* command = argc > 1 ? argv[1] : "";
    if (argc == 4 && std::strcmp(command, "download") == 0) return Download(argv[2], std::atoll(argv[3]));
    if (argc == 3 && std::strcmp(command, "sha1-file") == 0) return Sha1File(argv[2]);
    if (argc == 3 && std::strcmp(command, "sha1-memory") == 0) return Sha1Memory(std::atoll(argv[2]));
    if (argc == 3 && std::strcmp(command, "verify") == 0) return Verify(argv[2]);
    if (argc == 5 && std::strcmp(command, "decode") == 0)
      return Decode(argv[2], argv[3], std::atoll(argv[4]));
    if (argc == 3 && std::strcmp(command, "fresh-memory") == 0) return FreshMemory(std::atoll(argv[2]));
  } catch (const std::exception& error) {
    return Fail(error.what());
  } catch (...) {
    return Fail("unexpected exception");
  }
  std::fprintf(
      stderr,
      "usage: side_by_side_bench download URL BYTES | sha1-file FILE | sha1-memory MIB | verify FILE | "
      "decode IN OUT BYTES | fresh-memory BYTES\n");
  return 2;
}
