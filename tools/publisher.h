#pragma once
// The maker's side of the program's formats, on the same code that reads
// them: signed blobs (a payload and a 128-byte RSA signature block), ".zs"
// packages (an LZMA-alone stream, signed), "url.cert" (signed host
// suffixes, one a line) and the version file ("153" or "153:http://...").

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cc_string.h"
#include "compression/cc_compression.h"
#include "tools/signing_key_file.h"

namespace publisher {

// A failure of the work (not of the command line): exit code 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Filler of the signature block's bytes 22 to 127.
inline constexpr uint8_t kFiller = 0xFF;

// The block that is raised to the private exponent: byte 0 zero, byte 1
// twenty (the digest length), bytes 2 to 21 the payload's SHA-1 digest,
// then kFiller. Byte 0 zero keeps it below any 1024-bit modulus.
CCString SignatureBlock(const CCString& payload);

// payload + signature block; the result is checked with VerifySignature
// before it is handed back.
CCString Sign(const SigningKeyFile& key, const CCString& payload);

// The payload of a blob that verifies, or a text saying why it does not.
struct Verification {
  bool ok = false;
  CCString payload;
  std::string reason;
};
Verification Verify(const RSAPublicKey& key, const CCString& blob);

// LZMA-alone compression through CCLZMA's hooks; `settings` are the eight
// coder settings (-1 keeps a default). Throws Failure.
CCString Compress(const CCString& plain, const int32_t (&settings)[CCCompression::kSettingCount]);
// Compress, check that DecompressString gives the input back, then Sign.
CCString Pack(const SigningKeyFile& key, const CCString& plain,
              const int32_t (&settings)[CCCompression::kSettingCount]);

// The url.cert payload: the suffixes in the order given, duplicates left
// out, each on its own line ending in "\n". Throws Failure for a text that
// is not a host suffix (IsHostSuffix of trust/trusted_hosts.h: the lines
// the program takes), or for no suffix at all.
CCString URLCertPayload(const std::vector<std::string>& suffixes);
// Suffixes from a text: one a line, blank lines and "#" comments skipped,
// spaces around a line ignored.
std::vector<std::string> SuffixesFromText(const CCString& text);

// The version file's text, without a line end (the program reads it
// unchanged): the version alone, or version ":" package URL. The version is
// decimal, 1 to 2147483647; the URL starts with "http://" and holds no
// spaces or control characters. Throws Failure.
CCString VersionFile(const std::string& version, const std::string& package_url);

// The version to publish for a plug-in whose PLG_Version is
// `plugin_version`: that number when `given` is empty or states the same
// one. A different `given` version is refused (Failure): clients would
// download again on every run, or be offered a version they never get.
// With `force` it is taken all the same and `warning` says so.
std::string PublishedVersion(int plugin_version, const std::string& given, bool force, std::string& warning);

// Why no host can match the url.cert line `suffix` (one that IsHostSuffix
// takes), or "" when some host can. The program compares the suffix as text
// with the end of "host[:port]", so a suffix that ends in an all-digit label
// can only be the end of an IPv4 address:
//   ".0.0.1:8642"      => ""  (127.0.0.1:8642, also 10.0.0.1:8642)
//   ".127.0.0.1:8642"  => a reason: no host ends in "." and a whole address
//   ".example.123"     => a reason: no name ends in digits, no address has letters
//   ".0.300"           => a reason: an address part is at most 255
std::string WhyNoHostMatches(const std::string& suffix);

}  // namespace publisher
