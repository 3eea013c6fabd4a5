/*
 * Builds and checks signed blobs and the texts published beside them. A package passes through
 * compression, a trial decompression and signing, and the finished blob is verified once more, so
 * damage surfaces before the caller gets any bytes. Refused input and failed work are thrown as
 * Failure, whereas Verify() puts its reason into the result. The text functions return plain text
 * and sign nothing themselves; PublishedVersion() passes a malformed number through and relies on
 * VersionFile() to refuse it.
 */
#include "tools/publisher.h"

#include <cstring>
#include <memory>
#include <regex>
#include <set>

#include "compression/cc_lzma.h"
#include "trust/rsa_verifier.h"
#include "trust/sha1.h"
#include "trust/trusted_hosts.h"
#include "trust/verify_signature.h"

namespace publisher {

CCString SignatureBlock(const CCString& payload) {
  uint8_t block[kSignatureBlockSize];
  // The filler goes in first; the writes below then replace bytes 0 to 21 and leave the other 106
  // as they are.
  std::memset(block, kFiller, sizeof block);
  block[0] = 0;
  block[1] = SHA1Digest::kSize;
  SHA1Digest digest = SHA1Digest::Of(payload.GetText(), static_cast<size_t>(payload.GetLength()));
  std::memcpy(block + 2, digest.bytes, SHA1Digest::kSize);
  CCString out;
  out.AppendBytes(block, sizeof block);
  return out;
}

CCString Sign(const SigningKeyFile& key, const CCString& payload) {
  // VerifySignature reports failure as an empty string, so an empty payload could not be told from
  // a bad signature.
  if (payload.IsEmpty()) throw Failure("the payload is empty; a signed blob carries at least one byte");
  CCString block = SignatureBlock(payload);
  CCString blob = payload;
  blob.Append(key.RawPrivate(reinterpret_cast<const uint8_t*>(block.GetText())));
  CCString check = VerifySignature(key.PublicKey(), blob);
  // The payload has at least one byte here, so a failed check, which yields length 0, can never
  // match its length.
  if (check.GetLength() != payload.GetLength())
    throw Failure("the signature made does not verify; the key file may be damaged");
  return blob;
}

Verification Verify(const RSAPublicKey& key, const CCString& blob) {
  Verification result;
  result.payload = VerifySignature(key, blob);
  if (!result.payload.IsEmpty()) {
    result.ok = true;
    return result;
  }
  // Say why, retracing the check.
  const int length = blob.GetLength();
  // Exactly 128 bytes is refused as well, since that leaves no payload. The check also keeps the
  // block's offset below from going negative.
  if (length <= kSignatureBlockSize) {
    result.reason =
        "the file is " + std::to_string(length) +
        " bytes; a signed blob is a payload of at least one byte followed by a 128-byte signature block";
    return result;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob.GetText());
  RSAVerifier verifier(key, kSignatureBlockSize);
  verifier.LoadValue(bytes + length - kSignatureBlockSize, kSignatureBlockSize);
  // An RSA signature value must be smaller than the modulus, so this is settled before the
  // exponent is applied.
  if (!(verifier.GetValue() < key.modulus)) {
    result.reason =
        "the signature block is not below the key's modulus: not signed with this key, or damaged";
    return result;
  }
  verifier.ApplyPublicKey();
  const uint8_t* decoded = verifier.GetBytes();
  // A minimum, not an exact match: 19 stops here, while 20 and 255 both go on to the digest.
  if (decoded[1] < SHA1Digest::kSize) {
    result.reason = "the signature does not decode with this key (digest length byte " +
                    std::to_string(decoded[1]) +
                    ", at least 20 expected): signed with another key, or damaged";
    return result;
  }
  // Reached by elimination: size, range and length byte have passed, which leaves the digest as
  // the cause.
  result.reason =
      "the payload's SHA-1 digest differs from the one in the signature: the payload was changed, or the "
      "blob was "
      "signed with another key";
  return result;
}

CCString Compress(const CCString& plain, const int32_t (&settings)[CCCompression::kSettingCount]) {
  CCLZMA lzma;
  // The settings must be in the tracker before BeginCompress, which is where bad ones are refused.
  for (int i = 0; i < CCCompression::kSettingCount; ++i) lzma.GetMyTracker().settings[i] = settings[i];
  CCCompression::Tracker* tracker = lzma.GetTracker();
  if (!lzma.BeginCompress(tracker))
    throw Failure(
        "the compression settings were refused (fast bytes 5-273, dictionary 1-268435456, pb 0-4, lp 0-4, lc "
        "0-8 "
        "with lc + lp at most 4)");
  constexpr uint32_t kChunk = 1 << 20;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  tracker->SetNextIn(reinterpret_cast<const uint8_t*>(plain.GetText()));
  tracker->SetAvailIn(static_cast<uint32_t>(plain.GetLength()));
  CCString out;
  // A first guess at the size, not a limit: 1000 input bytes reserve 564.
  out.Reserve(plain.GetLength() / 2 + 64);
  int result = CCCompression::kContinue;
  while (result == CCCompression::kContinue) {
    tracker->SetNextOut(buffer.get());
    tracker->SetAvailOut(kChunk);
    // The whole input was handed over above, so `finish` is true from the first step. Each round
    // offers an empty 1 MiB buffer and appends as many bytes as the output pointer advanced.
    result = lzma.CompressStep(tracker, /*finish=*/true);
    out.AppendBytes(buffer.get(), static_cast<int>(tracker->GetNextOut() - buffer.get()));
  }
  // Ends the run before the result is judged, so a failed compression is closed too.
  lzma.EndCompress(tracker);
  if (result != CCCompression::kFinished)
    throw Failure(result == CCCompression::kOutOfMemory ? "out of memory while compressing"
                                                        : "the LZMA encoder failed");
  return out;
}

CCString Pack(const SigningKeyFile& key, const CCString& plain,
              const int32_t (&settings)[CCCompression::kSettingCount]) {
  if (plain.IsEmpty())
    throw Failure("the input is empty; the program treats an empty package as a failed one");
  if (settings[CCCompression::kEndMarker] == 0)
    throw Failure("a package needs the end-of-stream marker: the program's decoder stops there");
  CCString compressed = Compress(plain, settings);
  CCLZMA check;
  // Decompresses with a fresh CCLZMA, so nothing carries over from the compressing one.
  CCString round_trip = DecompressString(compressed, check);
  if (!(round_trip == plain)) throw Failure("the compressed package does not decompress to the input");
  // The signature covers the compressed bytes, so a reader can verify a package before
  // decompressing it.
  return Sign(key, compressed);
}

CCString URLCertPayload(const std::vector<std::string>& suffixes) {
  CCString payload;
  std::set<std::string> seen;
  for (const std::string& suffix : suffixes) {
    CCString text;
    text.Assign(suffix.data(), static_cast<int>(suffix.size()));
    if (!IsHostSuffix(text))
      throw Failure(
          "'" + suffix +
          "' is not a host suffix (a '.' then the domain, optionally ':' and a port, e.g. '.example.com' "
          "or '.example.com:7000')");
    // The set only detects repeats; the payload is built from the input list, which keeps the
    // first occurrence of a suffix in its place.
    if (!seen.insert(suffix).second) continue;
    payload.Append(suffix.c_str());
    payload.Append("\n");
  }
  if (payload.IsEmpty()) throw Failure("no host suffix given");
  return payload;
}

std::vector<std::string> SuffixesFromText(const CCString& text) {
  std::vector<std::string> out;
  std::string all(text.GetText(), static_cast<size_t>(text.GetLength()));
  size_t at = 0;
  // "\r\n" yields an extra empty line between its two characters, which is skipped like any blank
  // one. At the end of the text `at` becomes size + 1 and stops the loop.
  while (at <= all.size()) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t");
    // A "#" counts only as the first character after blanks; ".example.com # note" is kept whole.
    if (first != std::string::npos && line[first] != '#') out.push_back(line.substr(first, last - first + 1));
    at = end + 1;
  }
  return out;
}

CCString VersionFile(const std::string& version, const std::string& package_url) {
  static const std::regex kVersion("^[0-9]{1,10}$");
  // The pattern runs first and caps the text at ten digits, so stoll can neither overflow nor meet
  // other characters.
  if (!std::regex_match(version, kVersion) || std::stoll(version) < 1 || std::stoll(version) > 2147483647)
    throw Failure("the version must be a decimal number from 1 to 2147483647, got '" + version + "'");
  CCString out(std::to_string(std::stoll(version)).c_str());  // no leading zeros
  if (package_url.empty()) return out;
  if (package_url.rfind("http://", 0) != 0)
    throw Failure(
        "the package URL must start with \"http://\" (the program fetches packages over HTTP), got '" +
        package_url + "'");
  if (package_url.find('/', 7) == std::string::npos || package_url.size() <= 7 || package_url[7] == '/')
    throw Failure(
        "the package URL needs a host and a path, as in \"http://host/plugin/npvtxact.dll.zs\", got '" +
        package_url + "'");
  // Taken as unsigned, bytes above 0x7F do not turn negative and so are not mistaken for control
  // characters.
  for (unsigned char c : package_url) {
    if (c <= ' ' || c == 0x7F)
      throw Failure(
          "the package URL holds a space or a control character; the program takes the answer unchanged");
  }
  out.Append(":");
  out.Append(package_url.c_str());
  return out;
}

std::string PublishedVersion(int plugin_version, const std::string& given, bool force, std::string& warning) {
  warning.clear();
  std::string reported = std::to_string(plugin_version);
  if (given.empty()) return reported;
  static const std::regex kNumber("^[0-9]{1,10}$");
  if (!std::regex_match(given, kNumber)) return given;  // VersionFile says what is wrong with it
  // Compared as numbers: "0153" agrees with 153 and is returned as typed; VersionFile() drops the
  // zero.
  if (std::stoll(given) == plugin_version) return given;
  const std::string problem =
      "the version given (" + given + ") differs from the plug-in's PLG_Version (" + reported +
      "): clients compare the installed plug-in's PLG_Version with the version file, so " +
      (std::stoll(given) < plugin_version
           ? "those with an older plug-in are offered " + given + " and get " + reported
           : "every client would download it again on every run");
  if (!force) throw Failure(problem + " (give --force to write it anyway)");
  warning = problem;
  return given;
}

std::string WhyNoHostMatches(const std::string& suffix) {
  // For ".0.0.1:8642" the colon is at index 6, so five characters, "0.0.1", are taken.
  const std::string host = suffix.substr(1, suffix.find(':') - 1);  // to the end when there is no port
  std::vector<std::string> labels;
  for (size_t at = 0; at <= host.size();) {
    size_t dot = host.find('.', at);
    if (dot == std::string::npos) dot = host.size();
    labels.push_back(host.substr(at, dot - at));
    at = dot + 1;
  }
  auto all_digits = [](const std::string& label) {
    return !label.empty() && label.find_first_not_of("0123456789") == std::string::npos;
  };
  // The loop above runs at least once, even for an empty host, so there is a last label.
  if (!all_digits(labels.back())) return "";  // a host name under that domain
  for (const std::string& label : labels) {
    if (!all_digits(label))
      return "it ends in an all-digit label, which no host name does, and an address holds no letters";
    // The length test comes first, so stoi sees at most three digits; "0300" is refused by length
    // alone.
    if (label.size() > 3 || std::stoi(label) > 255) return "'" + label + "' is no address part (0 to 255)";
  }
  if (labels.size() > 4) return "it holds more numbers than an address has";
  if (labels.size() == 4)
    return "after its '.' stands a whole address, and no host ends in '.' followed by an address (to trust " +
           suffix.substr(1) + " itself, drop the address's first number: '" +
           suffix.substr(suffix.find('.', 1)) + "', which matches every host[:port] ending in that text)";
  return "";
}

}  // namespace publisher
