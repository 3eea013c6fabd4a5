// publisher: makes what the program downloads and checks. See
// docs/publisher.md. Exit codes: 0 done, 1 the work failed, 2 bad command
// line.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "build_config.h"
#include "common/file.h"
#include "compression/cc_lzma.h"
#include "platform/files.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/plugin_version.h"
#include "tools/publisher.h"
#include "tools/signing_key_file.h"

namespace {

// Main returns one of these three. A command that finishes returns kOK, a blob that does not
// verify returns kFailed directly, and other failures reach main as exceptions that it turns into
// kFailed or kUsage.
constexpr int kOK = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Goes to standard output for help, and to standard error when no command or an unknown one is
// given. The options are written out again in kCommands, which is what Parse checks against, so a
// changed option has to be edited in both places.
const char kUsageText[] =
    "usage: publisher <command> [options] <arguments>\n"
    "\n"
    "commands:\n"
    "  keygen [--force] PRIVATE.pem PUBLIC.pem\n"
    "      make an RSA-1024 key pair with exponent 65537\n"
    "  sign --key PRIVATE.pem INPUT OUTPUT\n"
    "      write INPUT followed by its 128-byte signature block (a \".sig\" file)\n"
    "  pack --key PRIVATE.pem [--mode fast|normal|max] [--dict BYTES] [--fast-bytes N]\n"
    "       [--lc N] [--lp N] [--pb N] INPUT OUTPUT.zs\n"
    "      compress INPUT (LZMA-alone) and sign the result: a \".zs\" package\n"
    "  verify --key KEY.pem [--payload FILE] [--unpack FILE] BLOB\n"
    "      check BLOB's signature; write its payload, or for a package the\n"
    "      decompressed payload, when asked\n"
    "  cert --key PRIVATE.pem (--from FILE | SUFFIX...) OUTPUT\n"
    "      write a signed \"url.cert\" listing host suffixes such as .example.com:7000\n"
    "  ver [--force] --plugin npvtxact.dll [VERSION] [PACKAGE-URL] OUTPUT\n"
    "      write a version file for that plug-in: its PLG_Version, read by loading\n"
    "      it; a VERSION that differs is refused unless --force\n"
    "  ver VERSION [PACKAGE-URL] OUTPUT\n"
    "      write a version file: \"VERSION\" or \"VERSION:PACKAGE-URL\" (for a plug-in\n"
    "      that does not load here, such as a Windows DLL)\n"
    "  help\n"
    "      show this text\n"
    "  --version\n"
    "      show the version\n"
    "\n"
    "An input or output given as '-' is standard input or output. An output path\n"
    "holding anything but a regular file (a link, folder, device or pipe) is refused.\n"
    "\n"
    "Exit codes: 0 done, 1 the work failed (nothing is written), 2 bad command line.\n";

// Thrown for a bad command line.
struct UsageError {
  // Main prints this after "publisher <command>: ". UsageError does not derive from
  // std::exception, so the handler for other failures would not catch it, and main needs a clause
  // of its own to return 2.
  std::string message;
};

// Options ("--name value" or "--flag") and the remaining arguments.
struct Arguments {
  // Keys keep their leading dashes, as in "--key". A flag is stored with an empty value, so test
  // for it with Has, not with Get.
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Gives an empty string for an option that was not given, which looks the same as a flag or an
  // option with an empty value.
  std::string Get(const std::string& name) const {
    auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
  }
};

// Splits the words after the command name into options and positional arguments, which may be
// mixed in any order. For pack, "--key k.pem in --lc 3 out" gives options --key=k.pem and --lc=3,
// and positional {in, out}. How many positional arguments are right is left to the command.
Arguments Parse(const std::vector<std::string>& args, const std::vector<std::string>& with_value,
                const std::vector<std::string>& flags) {
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a bare "--" the rest is positional, so a file whose name starts with two dashes can
    // still be given. When "--" is the last word, the range added is empty.
    if (arg == "--") {
      parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // A lone "-" fails this test and becomes positional, which is how standard input or output is
    // named. Words with a single dash, such as "-x", are positional too.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      bool known_value = false, known_flag = false;
      for (const std::string& name : with_value) known_value |= name == arg;
      for (const std::string& name : flags) known_flag |= name == arg;
      // Repeating a flag changes nothing, so it is accepted, while a second value for the same
      // option is refused rather than silently replacing the first.
      if (known_flag) {
        parsed.options[arg] = "";
      } else if (known_value) {
        if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
        if (parsed.Has(arg)) throw UsageError{arg + " given twice"};
        // The increment steps over the value so that the loop does not read it again as an
        // argument. The value is taken whatever it looks like: "--key --mode" stores "--mode" as
        // the key path.
        parsed.options[arg] = args[++i];
      } else {
        throw UsageError{"unknown option " + arg};
      }
      continue;
    }
    parsed.positional.push_back(arg);
  }
  return parsed;
}

// Both bounds are inclusive. The shape text completes the message "expected ...", so callers pass
// the argument list as the user should type it.
void ExpectCount(const Arguments& args, size_t low, size_t high, const char* shape) {
  if (args.positional.size() < low || args.positional.size() > high)
    throw UsageError{std::string("expected ") + shape};
}

// Only presence is checked here. Callers use it inside the call that reads the key, so a missing
// --key becomes a usage error before that file is opened.
std::string RequireKey(const Arguments& args) {
  if (!args.Has("--key")) throw UsageError{"--key KEY.pem is required"};
  return args.Get("--key");
}

// Turns a file exception into publisher::Failure, so that main reports it with the command's name
// and returns 1.
CCString ReadInput(const std::string& path) {
  try {
    return ReadInputFile(path);
  } catch (const cc::File::Exception& e) {
    throw publisher::Failure(e.what());
  }
}

void WriteOutput(const std::string& path, const CCString& bytes,
                 OutputFile::Existing existing = OutputFile::Existing::kReplace, bool owner_only = false) {
  OutputFile out(path, existing);
  // The steps stop at the first failure, so Commit runs only after the whole content was written.
  // GetError then describes the step that failed.
  if ((owner_only && !out.RestrictToOwner()) || !out.Write(bytes) || !out.Commit())
    throw publisher::Failure(out.GetError());
}

// Where a command's closing summary goes: standard error when one of its
// outputs is standard output, so that the summary never mixes with data.
std::FILE* SummaryStream(const std::vector<std::string>& outputs) {
  // One match is enough: with the payload going to "-" and the unpacked data to a file, the
  // summary still moves to standard error.
  for (const std::string& output : outputs)
    if (OutputFile::IsStandardOutput(output)) return stderr;
  return stdout;
}

// Accepts decimal values from 0 to 2147483647; whether a value suits its setting is not checked
// here.
int32_t Number(const Arguments& args, const std::string& name) {
  const std::string text = args.Get(name);
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test because strtoll gives 0 for it and leaves end at the terminator.
  // "12x" stops at 'x' and is refused through *end. A number too large for long long comes back as
  // the largest one, which the upper bound refuses.
  if (text.empty() || *end || value < 0 || value > 0x7FFFFFFF)
    throw UsageError{name + " takes a number, got '" + text + "'"};
  return static_cast<int32_t>(value);
}

// Checks the arguments, generates the pair in memory, prepares both outputs, and only then commits
// them. Without --force the outputs are opened with kRefuse instead of kReplace.
int Keygen(const Arguments& args) {
  ExpectCount(args, 2, 2, "PRIVATE.pem PUBLIC.pem");
  const auto existing = args.Has("--force") ? OutputFile::Existing::kReplace : OutputFile::Existing::kRefuse;
  const std::string& private_path = args.positional[0];
  const std::string& public_path = args.positional[1];
  if (private_path == public_path)
    throw UsageError{"the private and the public key need two different files"};
  if (OutputFile::IsStandardOutput(private_path) || OutputFile::IsStandardOutput(public_path))
    throw UsageError{"the keys are written to files, not to standard output ('-')"};
  SigningKeyFile key = SigningKeyFile::Generate();
  // Both files or neither: prepare both before moving either into place.
  OutputFile private_out(private_path, existing), public_out(public_path, existing);
  // Access is narrowed before the private key is written, so the secret is not put into a file
  // that still has wider permissions.
  if (!private_out.RestrictToOwner() || !private_out.Write(key.PrivatePEM()))
    throw publisher::Failure(private_out.GetError());
  if (!public_out.Write(key.PublicPEM())) throw publisher::Failure(public_out.GetError());
  // By now both texts have been written, so a failure to write either one has already ended the
  // command with neither file committed.
  if (!private_out.Commit()) throw publisher::Failure(private_out.GetError());
  if (!public_out.Commit()) {
    platform::files::RemoveFile(private_path.c_str());  // no half of a pair left behind
    throw publisher::Failure(public_out.GetError());
  }
  std::printf(
      "wrote %s (private, keep it secret) and %s (public: give it to the build as PACKAGE_SIGNING_KEY or "
      "URLCERT_SIGNING_KEY)\n",
      private_path.c_str(), public_path.c_str());
  return kOK;
}

int Sign(const Arguments& args) {
  ExpectCount(args, 2, 2, "INPUT OUTPUT");
  SigningKeyFile key = SigningKeyFile::ReadPrivate(RequireKey(args));
  // Reading and signing finish before WriteOutput is entered, so a bad key or an unreadable input
  // leaves the output path untouched.
  WriteOutput(args.positional[1], publisher::Sign(key, ReadInput(args.positional[0])));
  return kOK;
}

// Checks the compression options first, then reads the key and the input, so a mistyped option is
// reported before a file is opened.
int Pack(const Arguments& args) {
  ExpectCount(args, 2, 2, "INPUT OUTPUT.zs");
  int32_t settings[CCCompression::kSettingCount];
  // -1 marks a setting the user did not give. It cannot clash with a given one, because Number
  // refuses negative values and --mode stores 0, 1 or 2.
  for (int32_t& setting : settings) setting = -1;
  if (args.Has("--mode")) {
    const std::string mode = args.Get("--mode");
    if (mode == "fast")
      settings[CCCompression::kAlgorithm] = 0;
    else if (mode == "normal")
      settings[CCCompression::kAlgorithm] = 1;
    else if (mode == "max")
      settings[CCCompression::kAlgorithm] = 2;
    else
      throw UsageError{"--mode takes fast, normal or max, got '" + mode + "'"};
  }
  // Ties each numeric option to its slot in settings. A new one also has to be listed under pack
  // in kCommands, or Parse refuses it as unknown.
  const std::pair<const char*, int> numeric[] = {{"--dict", CCCompression::kDictionarySize},
                                                 {"--fast-bytes", CCCompression::kFastBytes},
                                                 {"--lc", CCCompression::kLiteralContextBits},
                                                 {"--lp", CCCompression::kLiteralPositionBits},
                                                 {"--pb", CCCompression::kPositionBits}};
  // "--lc 3" stores 3 at kLiteralContextBits, while options that are absent leave their slot at
  // -1.
  for (auto [name, index] : numeric)
    if (args.Has(name)) settings[index] = Number(args, name);
  SigningKeyFile key = SigningKeyFile::ReadPrivate(RequireKey(args));
  CCString plain = ReadInput(args.positional[0]);
  CCString package = publisher::Pack(key, plain, settings);
  WriteOutput(args.positional[1], package);
  (void)std::fprintf(SummaryStream({args.positional[1]}), "%s: %d bytes, packed to %d bytes and signed\n",
                     args.positional[1].c_str(), plain.GetLength(), package.GetLength());
  return kOK;
}

// Checks the signature first and does nothing with the payload unless it holds. A bad signature is
// an expected result, so it is reported here and returned as kFailed instead of being thrown.
int Verify(const Arguments& args) {
  ExpectCount(args, 1, 1, "BLOB");
  // ReadPublic takes a private key file as well, so the file used for signing can also be given
  // here.
  SigningKeyFile key = SigningKeyFile::ReadPublic(RequireKey(args));
  const std::string& path = args.positional[0];
  publisher::Verification verification = publisher::Verify(key.PublicKey(), ReadInput(path));
  if (!verification.ok) {
    // Unchecked, as in main: the exit code tells.
    (void)std::fprintf(stderr, "publisher verify: %s does not verify: %s\n", path.c_str(),
                       verification.reason.c_str());
    return kFailed;
  }
  CCString unpacked;
  // Decompression comes before both writes, so a payload that does not decode stops the command
  // before --payload has written its file. An empty result counts as a failure.
  if (args.Has("--unpack")) {
    CCLZMA lzma;
    unpacked = DecompressString(verification.payload, lzma);
    if (unpacked.IsEmpty())
      throw publisher::Failure(path +
                               " verifies, but its payload is not an LZMA stream that decodes (state " +
                               std::to_string(lzma.GetState()) + ")");
  }
  if (args.Has("--payload")) WriteOutput(args.Get("--payload"), verification.payload);
  if (args.Has("--unpack")) WriteOutput(args.Get("--unpack"), unpacked);
  (void)std::fprintf(
      SummaryStream({args.Get("--payload"), args.Get("--unpack")}),
      "%s: signature good, payload of %d bytes%s\n", path.c_str(), verification.payload.GetLength(),
      args.Has("--unpack") ? (", unpacked to " + std::to_string(unpacked.GetLength()) + " bytes").c_str()
                           : "");
  return kOK;
}

// Takes the suffixes either from a file or from the command line, with OUTPUT as the last argument
// both ways. For ".example.com:7000 url.cert" the list holds the one suffix and back() is
// url.cert.
int Cert(const Arguments& args) {
  std::vector<std::string> suffixes;
  if (args.Has("--from")) {
    // With --from, OUTPUT must be the only positional argument, so suffixes from the file and from
    // the command line cannot be mixed.
    ExpectCount(args, 1, 1, "--from FILE OUTPUT");
    suffixes = publisher::SuffixesFromText(ReadInput(args.Get("--from")));
  } else {
    if (args.positional.size() < 2) throw UsageError{"expected SUFFIX... OUTPUT (or --from FILE OUTPUT)"};
    // The last argument is OUTPUT and is left out. The count check above ensures at least one
    // suffix remains.
    suffixes.assign(args.positional.begin(), args.positional.end() - 1);
  }
  SigningKeyFile key = SigningKeyFile::ReadPrivate(RequireKey(args));
  CCString payload = publisher::URLCertPayload(suffixes);
  WriteOutput(args.positional.back(), publisher::Sign(key, payload));
  // Still written: the maker may know better, and the program ignores the line.
  for (const std::string& suffix : suffixes)
    if (std::string why = publisher::WhyNoHostMatches(suffix); !why.empty())
      (void)std::fprintf(stderr, "publisher cert: warning: '%s' can match no host: %s\n", suffix.c_str(),
                         why.c_str());
  return kOK;
}

// ver VERSION [URL] OUTPUT, or ver --plugin FILE [VERSION] [URL] OUTPUT,
// where a lone argument before OUTPUT is the URL when it holds "://".
int Ver(const Arguments& args) {
  const std::vector<std::string>& given = args.positional;
  // Without a plug-in there is nothing to compare with, so VERSION is required and goes to
  // VersionFile as typed. With two arguments the URL is empty.
  if (!args.Has("--plugin")) {
    if (args.Has("--force")) throw UsageError{"--force overrides only the version read with --plugin"};
    ExpectCount(args, 2, 3, "VERSION [PACKAGE-URL] OUTPUT");
    const std::string url = given.size() == 3 ? given[1] : std::string();
    WriteOutput(given.back(), publisher::VersionFile(given[0], url));
    return kOK;
  }
  ExpectCount(args, 1, 3, "--plugin FILE [VERSION] [PACKAGE-URL] OUTPUT");
  std::string version, url;
  // Three arguments have a fixed order. With two, the conditional picks the variable to assign:
  // "42" goes to version, while text holding "://" goes to url. With OUTPUT alone both stay empty.
  if (given.size() == 3) {
    version = given[0];
    url = given[1];
  } else if (given.size() == 2) {
    (given[0].find("://") != std::string::npos ? url : version) = given[0];
  }
  const std::string plugin = args.Get("--plugin");
  const int reported = publisher::ReadPluginVersion(plugin);
  std::string warning;
  // Receives the version the plug-in reported and the one typed, which may be empty, and its
  // result replaces the typed one. This runs before WriteOutput, so a refusal thrown here leaves
  // no version file.
  version = publisher::PublishedVersion(reported, version, args.Has("--force"), warning);
  WriteOutput(given.back(), publisher::VersionFile(version, url));
  if (!warning.empty()) (void)std::fprintf(stderr, "publisher ver: warning: %s\n", warning.c_str());
  (void)std::fprintf(SummaryStream({given.back()}), "%s: version %s for %s (PLG_Version %d)\n",
                     given.back().c_str(), version.c_str(), plugin.c_str(), reported);
  return kOK;
}

struct Command {
  const char* name;
  // Returns the exit code. To fail, a command throws UsageError for exit code 2, or an exception
  // derived from std::exception for 1.
  int (*run)(const Arguments&);
  // Option names with their dashes, in two lists because Parse must know whether the next word
  // belongs to the option.
  std::vector<std::string> with_value;
  std::vector<std::string> flags;
};

// Main searches this table by name, so a new command needs an entry here as well as its text in
// kUsageText.
const Command kCommands[] = {
    {"keygen", Keygen, {}, {"--force"}},
    {"sign", Sign, {"--key"}, {}},
    {"pack", Pack, {"--key", "--mode", "--dict", "--fast-bytes", "--lc", "--lp", "--pb"}, {}},
    {"verify", Verify, {"--key", "--payload", "--unpack"}, {}},
    {"cert", Cert, {"--key", "--from"}, {}},
    {"ver", Ver, {"--plugin"}, {"--force"}},
};

}  // namespace

// What main and the commands write to stderr, and the help text, is not
// checked: a failed write has nowhere to be reported, and the exit code
// still tells the caller what happened.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    (void)std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string name = args[0];
  if (name == "help" || name == "--help" || name == "-h") {
    (void)std::fputs(kUsageText, stdout);
    return kOK;
  }
  // With further words after it, "--version" does not match here, is looked up as a command and
  // ends as an unknown one with exit code 2. The help names ignore further words.
  if (name == "--version" && args.size() == 1) {
    (void)std::printf("publisher %s\n", build_config::kVersion);
    return kOK;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    try {
      // Parse runs inside the try block so that its UsageError is reported under the command's
      // name. The range starts after the command name itself.
      Arguments parsed = Parse({args.begin() + 1, args.end()}, command.with_value, command.flags);
      return command.run(parsed);
    } catch (const UsageError& e) {
      (void)std::fprintf(stderr, "publisher %s: %s\n(see 'publisher help')\n", command.name,
                         e.message.c_str());
      return kUsage;
    } catch (const std::exception& e) {  // publisher::Failure, SigningKeyFile::Exception and the rest
      (void)std::fprintf(stderr, "publisher %s: %s\n", command.name, e.what());
      return kFailed;
    }
  }
  (void)std::fprintf(stderr, "publisher: unknown command '%s'\n\n%s", name.c_str(), kUsageText);
  // Reached only when no entry matched, since a matching command returns from inside the loop.
  return kUsage;
}
