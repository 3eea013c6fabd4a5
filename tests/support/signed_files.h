#pragma once
// Makes the update server's files for network tests with the real publisher
// program and the development keys (keys/dev/):
//
//   testing_support::SignedFiles make(CC_PUBLISHER_PATH, CC_SOURCE_DIR "/keys/dev");
//   make.Version("151", "", www + "/plugin/npvtxact.dll.ver");
//   make.Pack(plugin, www + "/plugin/npvtxact.dll.zs");
//   make.Sign(plugin, www + "/plugin/npvtxact.dll.sig");
//   make.Cert({".0.0.1:8642"}, www + "/plugin/url.cert");
//
// Each throws std::runtime_error when the publisher fails. SameBytes
// compares file contents without printing them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Runs a program to its end with standard output and error discarded;
// its exit code, or -1 when it did not exit normally. On Windows a program
// named without a folder ("publisher", "openssl") is a tool of the Linux
// side, run through the peer broker (peer_broker.h).
int RunQuietly(const std::vector<std::string>& argv);

class SignedFiles {
 public:
  SignedFiles(std::string publisher, std::string key_folder)
      : publisher_(std::move(publisher)), keys_(std::move(key_folder)) {}

  std::string PackageKey() const { return keys_ + "/package-signing.key.pem"; }
  std::string CertKey() const { return keys_ + "/urlcert-signing.key.pem"; }

  // "VERSION" or "VERSION:URL".
  void Version(const std::string& version, const std::string& url, const std::string& out) const {
    std::vector<std::string> argv{publisher_, "ver", version};
    if (!url.empty()) argv.push_back(url);
    argv.push_back(out);
    Run(argv);
  }
  // A ".zs" package of `in`, signed with `key` (default: the package key).
  void Pack(const std::string& in, const std::string& out, const std::string& key = "") const {
    Run({publisher_, "pack", "--key", key.empty() ? PackageKey() : key, in, out});
  }
  // `in` followed by its signature block.
  void Sign(const std::string& in, const std::string& out, const std::string& key = "") const {
    Run({publisher_, "sign", "--key", key.empty() ? PackageKey() : key, in, out});
  }
  // A "url.cert" listing `suffixes`, signed with `key` (default: the
  // url.cert key).
  void Cert(const std::vector<std::string>& suffixes, const std::string& out,
            const std::string& key = "") const {
    std::vector<std::string> argv{publisher_, "cert", "--key", key.empty() ? CertKey() : key};
    argv.insert(argv.end(), suffixes.begin(), suffixes.end());
    argv.push_back(out);
    Run(argv);
  }

 private:
  void Run(const std::vector<std::string>& argv) const {
    int code = RunQuietly(argv);
    if (code != 0) {
      std::string line;
      for (const std::string& a : argv) line += a + " ";
      throw std::runtime_error("publisher failed (" + std::to_string(code) + "): " + line);
    }
  }

  std::string publisher_;
  std::string keys_;
};

// Equal byte strings; on failure only the sizes and the first difference
// are shown (plug-in files are too big to print).
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at byte " << i;
}

}  // namespace testing_support
