// The publisher program end to end: each command is run as a process in a
// temporary folder, and what it writes is checked with independent tools
// (openssl for the signatures, xz for the packages) and with the program's
// own reader.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "build_config.h"
#include "compression/cc_lzma.h"
#include "tests/fixtures/fixture_paths.h"
#include "tests/support/cc_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throws_what.h"
#include "tools/signing_key_file.h"
#include "trust/verify_signature.h"

namespace {

using testing_support::ReadFile;
using testing_support::Str;
using testing_support::ToCC;
using testing_support::WriteFile;

const std::string kKeys = CC_SOURCE_DIR "/keys/dev/";
const std::string kPackageKey = kKeys + "package-signing.key.pem";
const std::string kPackagePub = kKeys + "package-signing.pub.pem";
const std::string kURLCertKey = kKeys + "urlcert-signing.key.pem";
const std::string kURLCertPub = kKeys + "urlcert-signing.pub.pem";

struct Outcome {
  int code;
  std::string out, err;
};

class PublisherTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Join(name); }

  // Runs a shell command line in the temporary folder.
  Outcome Shell(const std::string& command) const {
    std::string line = "cd '" + dir_.path() + "' && ( " + command + " ) > .out 2> .err; echo $? > .rc";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    Outcome run{std::atoi(ReadFile(Path(".rc")).c_str()), ReadFile(Path(".out")), ReadFile(Path(".err"))};
    std::filesystem::remove(Path(".rc"));
    std::filesystem::remove(Path(".out"));
    std::filesystem::remove(Path(".err"));
    return run;
  }
  // One "publisher ver" run: with code 0 the version file "v" holds the
  // content; otherwise the error names it and no file is left.
  struct VerCase {
    std::string arguments;
    int code;
    std::string content_or_error;
  };
  void CheckVer(const VerCase& c) const {
    Outcome run = Publisher("ver " + c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments << "\n" << run.err;
    if (c.code == 0) {
      EXPECT_EQ(testing_support::ReadFile(Path("v")), c.content_or_error) << c.arguments;
      std::filesystem::remove(Path("v"));
    } else {
      EXPECT_NE(run.err.find(c.content_or_error), std::string::npos) << c.arguments << "\n" << run.err;
      EXPECT_FALSE(testing_support::Exists(Path("v"))) << c.arguments;
    }
  }

  Outcome Publisher(const std::string& arguments) const {
    return Shell(std::string("'") + CC_PUBLISHER + "' " + arguments);
  }

  // The files in the folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The decoded signature block, recovered by openssl with the public key:
  // the raw public-key operation on the last 128 bytes of `blob_name`.
  std::string RecoverBlock(const std::string& blob_name, const std::string& public_pem) const {
    Outcome run =
        Shell("tail -c 128 '" + blob_name + "' > .block && openssl pkeyutl -verifyrecover -pubin -inkey '" +
              public_pem + "' -pkeyopt rsa_padding_mode:none -in .block -out .decoded");
    EXPECT_EQ(run.code, 0) << run.err;
    std::string decoded = ReadFile(Path(".decoded"));
    std::filesystem::remove(Path(".block"));
    std::filesystem::remove(Path(".decoded"));
    return decoded;
  }
  // SHA-1 of the file without its last 128 bytes, by openssl, as raw bytes.
  std::string PayloadDigest(const std::string& blob_name) const {
    Outcome run = Shell("head -c -128 '" + blob_name + "' | openssl dgst -sha1 -binary");
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
  }
  // Checks, independently of the program's reader, that the blob is signed
  // the way the maker signs: byte 0 zero, byte 1 twenty, the digest, filler.
  void ExpectSignedBlock(const std::string& blob_name, const std::string& public_pem) const {
    std::string decoded = RecoverBlock(blob_name, public_pem);
    ASSERT_EQ(decoded.size(), 128u);
    EXPECT_EQ(decoded[0], '\0');
    EXPECT_EQ(decoded[1], '\x14');
    EXPECT_EQ(decoded.substr(2, 20), PayloadDigest(blob_name));
    EXPECT_EQ(decoded.substr(22), std::string(106, '\xFF'));
  }

  testing_support::TempDir dir_;
};

std::string Sample(size_t size) {
  std::string out;
  for (size_t i = 0; out.size() < size; ++i)
    out += "line " + std::to_string(i * 7919 % 1000) + " of the plug-in\n";
  out.resize(size);
  return out;
}

TEST_F(PublisherTest, UsageAndExitCodes) {
  struct Case {
    std::string arguments;
    int code;
    std::string text;  // expected in stdout (code 0) or stderr
  } cases[] = {
      {"", 2, "usage: publisher <command>"},
      {"help", 0, "usage: publisher <command>"},
      {"--help", 0, "Exit codes: 0 done, 1 the work failed (nothing is written), 2 bad command line."},
      {"--version", 0, std::string("publisher ") + build_config::kVersion + "\n"},
      {"--version 2", 2, "publisher: unknown command '--version'"},
      {"frobnicate", 2, "publisher: unknown command 'frobnicate'"},
      {"sign in out", 2, "publisher sign: --key KEY.pem is required"},
      {"sign --key", 2, "publisher sign: --key needs a value"},
      {"sign --key k --key k in out", 2, "publisher sign: --key given twice"},
      {"sign --key k in", 2, "publisher sign: expected INPUT OUTPUT"},
      {"pack --key k --level 3 in out", 2, "publisher pack: unknown option --level"},
      {"pack --key k --mode turbo in out", 2,
       "publisher pack: --mode takes fast, normal or max, got 'turbo'"},
      {"pack --key k --dict lots in out", 2, "publisher pack: --dict takes a number, got 'lots'"},
      {"keygen only-one.pem", 2, "publisher keygen: expected PRIVATE.pem PUBLIC.pem"},
      {"keygen same.pem same.pem", 2,
       "publisher keygen: the private and the public key need two different files"},
      {"verify --key k", 2, "publisher verify: expected BLOB"},
      {"cert --key k url.cert", 2, "publisher cert: expected SUFFIX... OUTPUT (or --from FILE OUTPUT)"},
      {"ver 153", 2, "publisher ver: expected VERSION [PACKAGE-URL] OUTPUT"},
      {"sign --key missing.pem in out", 1,
       "publisher sign: cannot read key file: Cannot open file - missing.pem"},
  };
  for (const Case& c : cases) {
    Outcome run = Publisher(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments;
    const std::string& text = c.code == 0 ? run.out : run.err;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.arguments << "\n" << text;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(PublisherTest, KeygenMakesAnRSA1024PairWithExponent65537) {
  Outcome run = Publisher("keygen new.key.pem new.pub.pem");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(std::filesystem::status(Path("new.key.pem")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Outcome text = Shell("openssl pkey -in new.key.pem -noout -text");
  EXPECT_NE(text.out.find("Private-Key: (1024 bit, 2 primes)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("publicExponent: 65537 (0x10001)"), std::string::npos);
  Outcome pub = Shell("openssl pkey -pubin -in new.pub.pem -noout -text");
  EXPECT_NE(pub.out.find("Public-Key: (1024 bit)"), std::string::npos) << pub.out;
  // The build accepts the public key as it stands.
  Outcome configure = Shell("cmake -DKEY_FILE=new.pub.pem -P '" CC_SOURCE_DIR "/cmake/SigningKeys.cmake'");
  EXPECT_EQ(configure.code, 0) << configure.err;

  // An existing key is never replaced without --force, and neither file is touched.
  const std::string old_private = ReadFile(Path("new.key.pem"));
  Outcome again = Publisher("keygen new.key.pem other.pub.pem");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("'new.key.pem' exists already (give --force to replace it)"), std::string::npos)
      << again.err;
  EXPECT_EQ(ReadFile(Path("new.key.pem")), old_private);
  EXPECT_EQ(Files(), (std::vector<std::string>{"new.key.pem", "new.pub.pem"}));
  Outcome forced = Publisher("keygen --force new.key.pem new.pub.pem");
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(ReadFile(Path("new.key.pem")), old_private);
  EXPECT_EQ(Files(), (std::vector<std::string>{"new.key.pem", "new.pub.pem"}));
}

TEST_F(PublisherTest, SignAppendsTheBlockTheProgramChecks) {
  const std::string payload = Sample(100000);
  WriteFile(Path("plugin.dll"), payload);
  Outcome run = Publisher("sign --key '" + kPackageKey + "' plugin.dll plugin.dll.sig");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string blob = ReadFile(Path("plugin.dll.sig"));
  ASSERT_EQ(blob.size(), payload.size() + 128);
  EXPECT_EQ(blob.substr(0, payload.size()), payload);
  ExpectSignedBlock("plugin.dll.sig", kPackagePub);
  SigningKeyFile key = SigningKeyFile::ReadPublic(kPackagePub);
  EXPECT_EQ(Str(VerifySignature(key.PublicKey(), ToCC(blob))), payload);
  // A one-byte payload is the smallest blob.
  WriteFile(Path("one"), "1");
  EXPECT_EQ(Publisher("sign --key '" + kPackageKey + "' one one.sig").code, 0);
  EXPECT_EQ(ReadFile(Path("one.sig")).size(), 129u);
  // Nothing to sign.
  WriteFile(Path("empty"), "");
  Outcome empty = Publisher("sign --key '" + kPackageKey + "' empty empty.sig");
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("the payload is empty"), std::string::npos) << empty.err;
  EXPECT_FALSE(testing_support::Exists(Path("empty.sig")));
}

TEST_F(PublisherTest, PackMakesAPackageThatXZAndTheProgramRead) {
  const std::string plain = Sample(3 << 20);
  WriteFile(Path("npvtxact.dll"), plain);
  Outcome run = Publisher("pack --key '" + kPackageKey + "' npvtxact.dll npvtxact.dll.zs");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectSignedBlock("npvtxact.dll.zs", kPackagePub);
  Outcome xz =
      Shell("head -c -128 npvtxact.dll.zs | xz --format=lzma -dc > unpacked && cmp unpacked npvtxact.dll");
  EXPECT_EQ(xz.code, 0) << xz.err;
  const std::string package = ReadFile(Path("npvtxact.dll.zs"));
  EXPECT_LT(package.size(), plain.size() / 4);
  EXPECT_EQ(package.substr(5, 8), std::string(8, '\xFF'));

  // The program's path: verify, then unpack.
  SigningKeyFile key = SigningKeyFile::ReadPublic(kPackagePub);
  CCString payload = VerifySignature(key.PublicKey(), ToCC(package));
  ASSERT_FALSE(payload.IsEmpty());
  CCLZMA lzma;
  EXPECT_TRUE(Str(DecompressString(payload, lzma)) == plain);
  // And the tool's own verify --unpack.
  Outcome verify = Publisher("verify --key '" + kPackagePub + "' --unpack back.dll npvtxact.dll.zs");
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_TRUE(ReadFile(Path("back.dll")) == plain);
}

TEST_F(PublisherTest, PackOptionsReachTheHeader) {
  WriteFile(Path("in"), Sample(200000));
  Outcome run =
      Publisher("pack --key '" + kPackageKey + "' --mode fast --dict 65536 --lc 0 --lp 2 --pb 0 in out.zs");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string package = ReadFile(Path("out.zs"));
  EXPECT_EQ(static_cast<uint8_t>(package[0]), (0 * 5 + 2) * 9 + 0);
  EXPECT_EQ(package.substr(1, 4), std::string("\x00\x00\x01\x00", 4));
  EXPECT_EQ(Shell("head -c -128 out.zs | xz --format=lzma -dc | cmp - in").code, 0);
  Outcome refused = Publisher("pack --key '" + kPackageKey + "' --lc 4 --lp 1 in refused.zs");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("the compression settings were refused"), std::string::npos) << refused.err;
  EXPECT_FALSE(testing_support::Exists(Path("refused.zs")));
}

TEST_F(PublisherTest, VerifySaysWhyABlobFails) {
  WriteFile(Path("data"), Sample(5000));
  ASSERT_EQ(Publisher("sign --key '" + kPackageKey + "' data good.sig").code, 0);
  std::string blob = ReadFile(Path("good.sig"));
  std::string changed = blob;
  changed[100] ^= 1;
  WriteFile(Path("changed.sig"), changed);
  WriteFile(Path("short.sig"), blob.substr(0, 128));
  WriteFile(Path("ones.sig"), "payload" + std::string(128, '\xFF'));
  // A block whose decoded length byte is 19, signed raw by openssl.
  std::string block = RecoverBlock("good.sig", kPackagePub);
  block[1] = 19;
  WriteFile(Path(".b19"), block);
  ASSERT_EQ(Shell("openssl pkeyutl -decrypt -inkey '" + kPackageKey +
                  "' -pkeyopt rsa_padding_mode:none -in .b19 -out .s19 && { cat data .s19 > length19.sig; }")
                .code,
            0);
  struct Case {
    std::string key, blob;
    int code;
    std::string text;
  } cases[] = {
      {kPackagePub, "good.sig", 0, "good.sig: signature good, payload of 5000 bytes"},
      {kPackageKey, "good.sig", 0, "signature good"},  // a private key file serves for its public half
      {kURLCertPub, "good.sig", 1, "good.sig does not verify: the payload's SHA-1 digest differs"},
      {kPackagePub, "changed.sig", 1, "the payload was changed, or the blob was signed with another key"},
      {kPackagePub, "short.sig", 1, "the file is 128 bytes; a signed blob is a payload of at least one byte"},
      {kPackagePub, "ones.sig", 1, "the signature block is not below the key's modulus"},
      {kPackagePub, "length19.sig", 1, "digest length byte 19, at least 20 expected"},
      {kPackagePub, "missing.sig", 1, "Cannot open file - missing.sig"},
  };
  for (const Case& c : cases) {
    Outcome run = Publisher("verify --key '" + c.key + "' " + c.blob);
    EXPECT_EQ(run.code, c.code) << c.blob << "\n" << run.err;
    EXPECT_NE((c.code ? run.err : run.out).find(c.text), std::string::npos) << c.blob << "\n"
                                                                            << run.out << run.err;
  }
  // --payload writes the payload of a good blob only.
  EXPECT_EQ(Publisher("verify --key '" + kPackagePub + "' --payload p good.sig").code, 0);
  EXPECT_EQ(ReadFile(Path("p")), ReadFile(Path("data")));
  EXPECT_EQ(Publisher("verify --key '" + kPackagePub + "' --payload q changed.sig").code, 1);
  EXPECT_FALSE(testing_support::Exists(Path("q")));
  // --unpack on a blob that is no package.
  Outcome unpack = Publisher("verify --key '" + kPackagePub + "' --unpack u good.sig");
  EXPECT_EQ(unpack.code, 1);
  EXPECT_NE(unpack.err.find("verifies, but its payload is not an LZMA stream that decodes (state 3)"),
            std::string::npos)
      << unpack.err;
  EXPECT_FALSE(testing_support::Exists(Path("u")));
}

TEST_F(PublisherTest, CertListsHostSuffixes) {
  Outcome run = Publisher("cert --key '" + kURLCertKey +
                          "' .cdn.example.net .games.example:7000 .cdn.example.net url.cert");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string cert = ReadFile(Path("url.cert"));
  ASSERT_GT(cert.size(), 128u);
  EXPECT_EQ(cert.substr(0, cert.size() - 128), ".cdn.example.net\n.games.example:7000\n");
  ExpectSignedBlock("url.cert", kURLCertPub);
  EXPECT_EQ(Publisher("verify --key '" + kURLCertPub + "' url.cert").code, 0);
  EXPECT_EQ(Publisher("verify --key '" + kPackagePub + "' url.cert").code, 1);

  WriteFile(Path("hosts.txt"), "# trusted mirrors\r\n\r\n  .mirror.example  \n\t.eu.mirror.example:8080\n");
  ASSERT_EQ(Publisher("cert --key '" + kURLCertKey + "' --from hosts.txt from.cert").code, 0);
  const std::string from = ReadFile(Path("from.cert"));
  EXPECT_EQ(from.substr(0, from.size() - 128), ".mirror.example\n.eu.mirror.example:8080\n");
  ASSERT_EQ(Publisher("cert --key '" + kURLCertKey + "' .0.0.1:8642 .veltrane.example:7000 loop.cert").code,
            0);
  const std::string loop = ReadFile(Path("loop.cert"));
  EXPECT_EQ(loop.substr(0, loop.size() - 128), ".0.0.1:8642\n.veltrane.example:7000\n");

  for (const char* bad : {"example.com", ".exa mple.com", ".example.com:", ".example.com:99999", ".a..b",
                          ".x/y", ":7000", "", "x.example", ". example"}) {
    Outcome refused = Publisher(std::string("cert --key '") + kURLCertKey + "' '" + bad + "' bad.cert");
    EXPECT_EQ(refused.code, 1) << bad;
    EXPECT_NE(refused.err.find(std::string("'") + bad + "' is not a host suffix"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(testing_support::Exists(Path("bad.cert"))) << bad;
  }
  WriteFile(Path("none.txt"), "# nothing\n\n");
  Outcome none = Publisher("cert --key '" + kURLCertKey + "' --from none.txt none.cert");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no host suffix given"), std::string::npos);
}

TEST_F(PublisherTest, VerWritesTheVersionFileWithoutALineEnd) {
  const VerCase cases[] = {
      {"153 v", 0, "153"},
      {"0153 v", 0, "153"},
      {"2147483647 v", 0, "2147483647"},
      {"153 http://cdn.example/beta/npvtxact.dll.zs v", 0, "153:http://cdn.example/beta/npvtxact.dll.zs"},
      {"153 http://cdn.example:8080/npvtxact.dll.sig v", 0, "153:http://cdn.example:8080/npvtxact.dll.sig"},
      {"0 v", 1, "the version must be a decimal number from 1 to 2147483647, got '0'"},
      {"2147483648 v", 1, "from 1 to 2147483647"},
      {"15a v", 1, "got '15a'"},
      {"153 ftp://cdn.example/x.zs v", 1, "the package URL must start with \"http://\""},
      {"153 http://cdn.example v", 1, "the package URL needs a host and a path"},
      {"153 'http://cdn.example/a b.zs' v", 1, "holds a space or a control character"},
  };
  for (const VerCase& c : cases) CheckVer(c);
}

// Given the plug-in, ver publishes the PLG_Version it reports when loaded:
// a version file asking for more than the plug-in reports would make every
// client download it again on every run.
TEST_F(PublisherTest, VerReadsThePluginsVersion) {
  const std::string v150 = std::string("'") + fixtures::kRecordingPluginV150 + "'";
  // The first bytes of a Windows DLL: a real library there, but not here.
  WriteFile(Path("windows.dll"), std::string("MZ\x90\0\3\0\0\0", 8) + std::string(500, '\0'));
  const VerCase cases[] = {
      {"--plugin " + v150 + " v", 0, "150"},
      {"--plugin " + v150 + " 150 v", 0, "150"},
      {"--plugin " + v150 + " 0150 http://cdn.example/p/npvtxact.dll.zs v", 0,
       "150:http://cdn.example/p/npvtxact.dll.zs"},
      {"--plugin " + v150 + " http://cdn.example/p/npvtxact.dll.zs v", 0,
       "150:http://cdn.example/p/npvtxact.dll.zs"},
      {"--plugin " + v150 + " 153 v", 1,
       "the version given (153) differs from the plug-in's PLG_Version (150): clients compare the installed "
       "plug-in's PLG_Version with the version file, so every client would download it again on every run "
       "(give --force to write it anyway)"},
      {"--plugin " + v150 + " 149 v", 1, "those with an older plug-in are offered 149 and get 150"},
      {"--force --plugin " + v150 + " 153 v", 0, "153"},
      {"--plugin " + v150 + " 15a v", 1,
       "the version must be a decimal number from 1 to 2147483647, got '15a'"},
      {"--plugin windows.dll v", 1,
       "the plug-in 'windows.dll' cannot be loaded here (a plug-in built for another system, such as a "
       "Windows "
       "DLL, never loads here), so its PLG_Version cannot be read: give the version explicitly, as in "
       "'publisher ver 153 OUTPUT'"},
      {"--plugin windows.dll 153 v", 1, "give the version explicitly"},
      {std::string("--plugin '") + fixtures::kRecordingPluginNoVersion + "' v", 1,
       "loads but has no PLG_Version export"},
      {"--plugin missing.dll v", 1, "there is no plug-in at 'missing.dll'"},
      {"--plugin .. v", 1, "the plug-in '..' is no regular file"},
      {"--plugin " + v150, 2, "expected --plugin FILE [VERSION] [PACKAGE-URL] OUTPUT"},
      {"--force 150 v", 2, "--force overrides only the version read with --plugin"},
  };
  for (const VerCase& c : cases) CheckVer(c);
  Outcome forced = Publisher("ver --force --plugin " + v150 + " 153 v");
  EXPECT_NE(forced.err.find("publisher ver: warning: the version given (153) differs"), std::string::npos)
      << forced.err;
  Outcome plain = Publisher("ver --plugin " + v150 + " v");
  EXPECT_NE(plain.out.find("v: version 150 for "), std::string::npos) << plain.out;
  EXPECT_TRUE(plain.err.empty()) << plain.err;
  EXPECT_NE(Publisher("help").out.find("ver [--force] --plugin npvtxact.dll [VERSION] [PACKAGE-URL] OUTPUT"),
            std::string::npos);
}

// A suffix that no "host[:port]" can end with is written, with a warning.
TEST_F(PublisherTest, CertWarnsAboutASuffixThatMatchesNoHost) {
  struct Case {
    std::string suffix, warning;  // "" for none
  } cases[] = {
      {".0.0.1:8642", ""},
      {".1", ""},
      {".255.0.1", ""},
      {".example.com", ""},
      {".123.example", ""},
      {".127.0.0.1:8642",
       "publisher cert: warning: '.127.0.0.1:8642' can match no host: after its '.' stands a whole address, "
       "and "
       "no host ends in '.' followed by an address (to trust 127.0.0.1:8642 itself, drop the address's first "
       "number: '.0.0.1:8642', which matches every host[:port] ending in that text)\n"},
      {".10.0.0.1", "'.10.0.0.1' can match no host: after its '.' stands a whole address"},
      {".1.2.3.4.5", "'.1.2.3.4.5' can match no host: it holds more numbers than an address has"},
      {".example.123",
       "'.example.123' can match no host: it ends in an all-digit label, which no host name does"},
      {".0.256:80", "'.0.256:80' can match no host: '256' is no address part (0 to 255)"},
      {".0.99999999999999999999", "'99999999999999999999' is no address part (0 to 255)"},
  };
  for (const Case& c : cases) {
    Outcome run = Publisher("cert --key '" + kURLCertKey + "' " + c.suffix + " .cdn.example url.cert");
    EXPECT_EQ(run.code, 0) << c.suffix << "\n" << run.err;
    const std::string cert = ReadFile(Path("url.cert"));
    EXPECT_EQ(cert.substr(0, cert.size() - 128), c.suffix + "\n.cdn.example\n") << c.suffix;
    if (c.warning.empty())
      EXPECT_EQ(run.err, "") << c.suffix;
    else
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.suffix << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warning.empty() ? 0 : 1) << run.err;
    std::filesystem::remove(Path("url.cert"));
  }
}

// An output path holding anything but a regular file is refused and left
// as it is: a symbolic link (to a file or to /dev/stdout), a folder, a FIFO.
TEST_F(PublisherTest, AnOutputThatIsNoRegularFileIsRefused) {
  WriteFile(Path("data"), Sample(300));
  ASSERT_EQ(Publisher("sign --key '" + kPackageKey + "' data good.sig").code, 0);
  WriteFile(Path("target"), "the target");
  std::filesystem::create_symlink(Path("target"), Path("link"));
  std::filesystem::create_symlink("/dev/stdout", Path("stdout-link"));
  std::filesystem::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = Files();
  for (const char* output : {"link", "stdout-link", "folder", "fifo"}) {
    for (const std::string& command : std::vector<std::string>{
             "verify --key '" + kPackagePub + "' --payload " + output + " good.sig",
             std::string("ver 153 ") + output, "sign --key '" + kPackageKey + "' data " + output}) {
      Outcome run = Publisher(command);
      EXPECT_EQ(run.code, 1) << command;
      EXPECT_NE(run.err.find(std::string("'") + output + "' is not a regular file"), std::string::npos)
          << command << "\n"
          << run.err;
      EXPECT_EQ(Files(), before) << command;
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("target")), "the target");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("stdout-link")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
  EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo")));
}

// Run as root (as in CI), the tool once replaced the system's /dev/stdout
// link with a regular file.
TEST_F(PublisherTest, DevStdoutIsRefusedAndLeftALink) {
  WriteFile(Path("data"), Sample(300));
  ASSERT_EQ(Publisher("sign --key '" + kPackageKey + "' data good.sig").code, 0);
  ASSERT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  const auto target = std::filesystem::read_symlink("/dev/stdout");
  Outcome run = Publisher("verify --key '" + kPackagePub + "' --payload /dev/stdout good.sig");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("'/dev/stdout' is not a regular file"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  EXPECT_EQ(std::filesystem::read_symlink("/dev/stdout"), target);
}

// "-" is standard output for an output (the summary then goes to standard
// error) and standard input for an input.
TEST_F(PublisherTest, ADashIsTheStandardStream) {
  WriteFile(Path("data"), Sample(3000));
  ASSERT_EQ(Publisher("sign --key '" + kPackageKey + "' - good.sig < data").code, 0);
  EXPECT_EQ(Publisher("verify --key '" + kPackagePub + "' --payload p good.sig").code, 0);
  EXPECT_EQ(ReadFile(Path("p")), ReadFile(Path("data")));

  Outcome payload = Publisher("verify --key '" + kPackagePub + "' --payload - good.sig");
  EXPECT_EQ(payload.code, 0) << payload.err;
  EXPECT_TRUE(payload.out == ReadFile(Path("data")));
  EXPECT_NE(payload.err.find("good.sig: signature good, payload of 3000 bytes"), std::string::npos);

  Outcome pack = Publisher("pack --key '" + kPackageKey + "' - - < data > piped.zs");
  EXPECT_EQ(pack.code, 0) << pack.err;
  EXPECT_NE(pack.err.find("-: 3000 bytes, packed to"), std::string::npos) << pack.err;
  Outcome unpack = Publisher("verify --key '" + kPackagePub + "' --unpack - - < piped.zs");
  EXPECT_EQ(unpack.code, 0) << unpack.err;
  EXPECT_TRUE(unpack.out == ReadFile(Path("data")));

  Outcome version = Publisher("ver 153 -");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "153");

  Outcome twice = Publisher("sign --key - - out < '" + kPackageKey + "'");
  EXPECT_EQ(twice.code, 1);
  EXPECT_NE(twice.err.find("Standard input ('-') can be read only once"), std::string::npos) << twice.err;
  Outcome keys = Publisher("keygen - public.pem");
  EXPECT_EQ(keys.code, 2);
  EXPECT_NE(keys.err.find("not to standard output"), std::string::npos) << keys.err;
  EXPECT_FALSE(testing_support::Exists(Path("out")));
  EXPECT_FALSE(testing_support::Exists(Path("public.pem")));
}

// Inputs that are no regular file are refused at once: a FIFO nobody writes
// to would block a read for ever ("timeout" ends such a run with 124).
TEST_F(PublisherTest, AnInputThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder"));
  for (const std::string& command : std::vector<std::string>{
           "sign --key '" + kPackageKey + "' fifo out", "sign --key fifo folder out",
           "cert --key '" + kURLCertKey + "' --from fifo out", "verify --key '" + kPackagePub + "' fifo"}) {
    Outcome run = Shell("timeout 20 '" CC_PUBLISHER "' " + command);
    EXPECT_EQ(run.code, 1) << command << "\n" << run.err;
    EXPECT_NE(run.err.find("Cannot open file - fifo (13)"), std::string::npos) << command << "\n" << run.err;
  }
  EXPECT_FALSE(testing_support::Exists(Path("out")));
}

// A failure leaves no partial or temporary file behind and does not touch a
// file already at the output path.
TEST_F(PublisherTest, FailureLeavesNothingBehind) {
  WriteFile(Path("in"), Sample(1000));
  WriteFile(Path("out.zs"), "the old package");
  WriteFile(Path("bad.pem"), "-----BEGIN PRIVATE KEY-----\nnot base64 at all\n-----END PRIVATE KEY-----\n");
  struct Case {
    std::string arguments, error;
  } cases[] = {
      {"pack --key bad.pem in out.zs", "'bad.pem' is not a readable unencrypted PEM private key"},
      {"pack --key '" + kPackagePub + "' in out.zs", "holds no private key"},
      {"pack --key '" CC_SOURCE_DIR "/tests/trust/data/bad-exponent-3.pub.pem' in out.zs",
       "holds no private key"},
      {"pack --key '" + kPackageKey + "' missing out.zs", "Cannot open file - missing"},
      {"sign --key '" + kPackageKey + "' in no-such-folder/out.sig",
       "cannot create 'no-such-folder/out.sig.tmp-"},
  };
  for (const Case& c : cases) {
    Outcome run = Publisher(c.arguments);
    EXPECT_EQ(run.code, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.pem", "in", "out.zs"})) << c.arguments;
    EXPECT_EQ(ReadFile(Path("out.zs")), "the old package");
  }
  // A successful run replaces the old file.
  EXPECT_EQ(Publisher("pack --key '" + kPackageKey + "' in out.zs").code, 0);
  EXPECT_NE(ReadFile(Path("out.zs")), "the old package");
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.pem", "in", "out.zs"}));
}

// Keys the program cannot use are refused by the tool too.
TEST(SigningKeyFileTest, RefusesKeysTheProgramCannotUse) {
  const std::string data = CC_SOURCE_DIR "/tests/trust/data/";
  struct Case {
    std::string file, error;
    bool then_details;  // libcrypto's own reason follows in brackets
  } cases[] = {
      {data + "bad-exponent-3.pub.pem", "has the public exponent 3; the program uses 65537 for every key",
       false},
      {data + "bad-rsa-2048.pub.pem", "is a 2048-bit RSA key; the program takes RSA-1024 keys only", false},
      {data + "bad-rsa-1016.pub.pem", "is a 1016-bit RSA key; the program takes RSA-1024 keys only", false},
      {data + "bad-ec.pub.pem", "is not an RSA key", false},
      {data + "bad-not-pem.txt", "is not a readable PEM public key (", true},
  };
  for (const Case& c : cases) {
    const std::string expected = "'" + c.file + "' " + c.error;
    EXPECT_THAT([&] { SigningKeyFile::ReadPublic(c.file); },
                testing_support::ThrowsWhat<SigningKeyFile::Exception>(
                    c.then_details ? testing::Matcher<std::string>(testing::StartsWith(expected))
                                   : testing::Matcher<std::string>(expected)));
  }
}

}  // namespace
