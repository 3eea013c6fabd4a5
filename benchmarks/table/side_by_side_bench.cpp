// One piece of our work per run, for the side-by-side benchmark
// (side_by_side.py times each run as a whole process, as it times the
// command-line tools, and reads its peak resident size from the kernel):
//
//   side_by_side_bench download URL BYTES   cc::HTTPClient, body into memory
//   side_by_side_bench sha1 FILE            SHA1Digest::Of over the file
//   side_by_side_bench verify FILE          VerifySignature with the package key
//   side_by_side_bench lzma FILE BYTES      DecompressString of the file
//   side_by_side_bench update VERSION-URL   the whole plug-in update: the
//                                           bootstrap with no installed copy
//                                           (version query, trust check,
//                                           download, verification, unpacking,
//                                           install, load)
//
// Each checks its result (sizes, a non-empty payload, the loaded copy) and
// exits 1 when it is wrong, so a fast failure is never taken for a fast run.
// Each prints "seconds S" last: the time of the work itself, without
// reading the input file (the program holds downloads, packages and blobs
// in memory, never in a file) and without the start and end of the process.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/cc_string.h"
#include "common/path_util.h"
#include "compression/cc_compression.h"
#include "compression/cc_lzma.h"
#include "net/http/http_client.h"
#include "plugin/plugin_bootstrap.h"
#include "plugin/plugin_process.h"
#include "trust/sha1.h"
#include "trust/signing_keys.h"
#include "trust/verify_signature.h"

namespace {

// The whole file in one CCString, read straight into its buffer.
CCString ReadWholeFile(const char* path) {
  CCString out;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return out;
  std::streamoff size = in.tellg();
  in.seekg(0);
  if (size > 0) in.read(out.GetBufferSetLength(static_cast<int>(size)), size);
  return out;
}

class Stopwatch {
 public:
  ~Stopwatch() {
    std::printf("seconds %.6f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int Fail(const char* what) {
  std::fprintf(stderr, "side_by_side_bench: %s\n", what);
  return 1;
}

int Download(const char* url, long long expected) {
  CCString body;
  {
    Stopwatch watch;
    cc::HTTPClient client;
    client.Request("GET", url);
    body = client.Body();
  }
  if (body.GetLength() != expected) return Fail("the body has the wrong size");
  return 0;
}

int Sha1(const char* path) {
  CCString data = ReadWholeFile(path);
  if (data.IsEmpty()) return Fail("cannot read the input");
  SHA1Digest digest;
  {
    Stopwatch watch;
    digest = SHA1Digest::Of(data.GetText(), static_cast<size_t>(data.GetLength()));
  }
  for (int i = 0; i < SHA1Digest::kSize; ++i) std::printf("%02x", digest.bytes[i]);
  std::printf("\n");
  return 0;
}

int Verify(const char* path) {
  CCString blob = ReadWholeFile(path);
  if (blob.IsEmpty()) return Fail("cannot read the input");
  CCString payload;
  {
    Stopwatch watch;
    payload = VerifySignature(PackageSigningKey, blob);
  }
  if (payload.GetLength() != blob.GetLength() - 128) return Fail("the blob does not verify");
  return 0;
}

int Lzma(const char* path, long long expected) {
  CCString input = ReadWholeFile(path);
  if (input.IsEmpty()) return Fail("cannot read the input");
  CCLZMA lzma;
  CCString output;
  {
    Stopwatch watch;
    output = DecompressString(input, lzma);
  }
  if (lzma.GetState() != 0 || output.GetLength() != expected) return Fail("the stream does not decode");
  return 0;
}

int Update(const char* version_url) {
  ActionDLLHolder& holder = GetPluginHolder();
  bool loaded;
  {
    Stopwatch watch;
    loaded = RunPluginBootstrap(GetPluginFunctions(), version_url, nullptr);
  }
  if (!loaded) return Fail("the update did not load a plug-in");
  std::printf("%s\n", holder.GetPath().GetText());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "download") == 0) return Download(argv[2], std::atoll(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "sha1") == 0) return Sha1(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "verify") == 0) return Verify(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "lzma") == 0) return Lzma(argv[2], std::atoll(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "update") == 0) return Update(argv[2]);
  } catch (const std::exception& error) {
    return Fail(error.what());
  } catch (...) {
    return Fail("unexpected exception");
  }
  std::fprintf(stderr,
               "usage: side_by_side_bench download URL BYTES | sha1 FILE | verify FILE | lzma FILE BYTES | "
               "update VERSION-URL\n");
  return 2;
}
