#include "compression/decompress_to_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compression/cc_lzma.h"
#include "tests/compression/lzma_test_support.h"
#include "tests/support/cc_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using lzma_test::RunXZ;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::Str;
using testing_support::TempDir;
using testing_support::ToCC;

// Takes what DecompressTo hands over and notes where it came from.
class RecordingSink : public DecompressionSink {
 public:
  bool Write(const uint8_t* bytes, size_t count) override {
    buffers.insert(bytes);
    largest = std::max(largest, count);
    output.append(reinterpret_cast<const char*>(bytes), count);
    return output.size() <= refuse_after;
  }

  std::string output;
  std::set<const uint8_t*> buffers;
  size_t largest = 0;
  size_t refuse_after = SIZE_MAX;
};

std::string Expanding(size_t size) {
  std::string line = "package 042: http://cdn.example/plugin/npvtxact.dll.zs\n";
  std::string out;
  while (out.size() < size) out += line;
  out.resize(size);
  return out;
}

// The file written equals the whole-result decoding, for good streams and
// bad ones; a stream that does not decode leaves no file.
TEST(DecompressToFileTest, TheFileHoldsWhatTheWholeResultHolds) {
  const std::string sample = lzma_test::SampleData(300000);
  const std::string noise = lzma_test::RandomBytes(700000);
  const std::string expanding = Expanding(8 << 20);  // about 1000x with -6
  const std::string good = RunXZ("--format=lzma -6 -c", sample);
  struct Case {
    const char* name;
    std::string stream;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"no input at all", "", false},
      {"a stream of nothing", RunXZ("--format=lzma -c", ""), true},
      {"one byte", RunXZ("--format=lzma -c", "x"), true},
      {"text, -6", good, true},
      {"text, bytes after the end marker", good + "trailing", true},
      {"incompressible, -0", RunXZ("--format=lzma -0 -c", noise), true},
      {"expanding a thousandfold", RunXZ("--format=lzma -6 -c", expanding), true},
      {"cut before the end marker", good.substr(0, good.size() / 2), false},
      {"header only", good.substr(0, 13), false},
      {"properties byte 225", std::string(1, '\xE1') + good.substr(1), false},
  };
  TempDir dir;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CCLZMA whole;
    CCString expected = DecompressString(ToCC(row.stream), whole);
    const std::string path = dir.Join("out.tmp");
    CCLZMA streamed;
    UnpackResult result = DecompressToFile(ToCC(row.stream), streamed, CCString(path.c_str()));
    if (row.decodes) {
      EXPECT_EQ(whole.GetState(), 0);
      EXPECT_EQ(result, UnpackResult::kWritten);
      EXPECT_EQ(streamed.GetState(), 0);
      ASSERT_TRUE(Exists(path));
      EXPECT_TRUE(ReadFile(path) == Str(expected));
    } else {
      EXPECT_EQ(whole.GetState(), 3);
      EXPECT_EQ(result, UnpackResult::kBadData);
      EXPECT_EQ(streamed.GetState(), 3);
      EXPECT_FALSE(Exists(path));
    }
  }
  // And the thousandfold stream against the original bytes, not only
  // against our other form.
  CCLZMA lzma;
  ASSERT_EQ(DecompressToFile(ToCC(RunXZ("--format=lzma -6 -c", expanding)), lzma,
                             CCString(dir.Join("big").c_str())),
            UnpackResult::kWritten);
  EXPECT_TRUE(ReadFile(dir.Join("big")) == expanding);
}

// Every step writes into the same working buffer, never more than its
// size at a time: the output is never held whole.
TEST(DecompressToFileTest, OneWorkingBufferServesEveryStep) {
  const std::string expanding = Expanding(4 << 20);
  const std::string stream = RunXZ("--format=lzma -6 -c", expanding);
  CCLZMA lzma;
  RecordingSink sink;
  EXPECT_TRUE(lzma.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink));
  EXPECT_TRUE(sink.output == expanding);
  EXPECT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.largest, CCCompression::kStreamBufferSize);
}

// Output past the limit stops the decoding before the sink takes the step
// that would pass it; a refusing sink stops it too. Neither leaves a file.
TEST(DecompressToFileTest, OutputOverTheLimitOrARefusingSinkStops) {
  const std::string expanding = Expanding(4 << 20);
  const std::string stream = RunXZ("--format=lzma -6 -c", expanding);
  const uint64_t limit = 1 << 20;
  {
    CCLZMA lzma;
    lzma.SetOutputLimit(limit);
    RecordingSink sink;
    EXPECT_FALSE(lzma.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink));
    EXPECT_EQ(lzma.GetState(), 3);
    EXPECT_LE(sink.output.size(), limit);
    EXPECT_TRUE(sink.output == expanding.substr(0, sink.output.size()));
  }
  {
    CCLZMA exact;  // exactly the output allowed is fine
    exact.SetOutputLimit(expanding.size());
    RecordingSink sink;
    EXPECT_TRUE(exact.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink));
    EXPECT_EQ(sink.output.size(), expanding.size());
  }
  {
    CCLZMA lzma;
    RecordingSink sink;
    sink.refuse_after = 1 << 20;
    EXPECT_FALSE(lzma.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink));
    EXPECT_EQ(lzma.GetState(), 3);
    EXPECT_LE(sink.output.size(), (1u << 20) + CCCompression::kStreamBufferSize);
  }
  TempDir dir;
  CCLZMA lzma;
  lzma.SetOutputLimit(limit);
  EXPECT_EQ(DecompressToFile(ToCC(stream), lzma, CCString(dir.Join("out.tmp").c_str())),
            UnpackResult::kBadData);
  EXPECT_FALSE(Exists(dir.Join("out.tmp")));
}

// A cancel before the call starts no decoder and writes nothing.
TEST(DecompressToFileTest, ACancelBeforeTheCallDecodesNothing) {
  const std::string stream = RunXZ("--format=lzma -6 -c", lzma_test::SampleData(100000));
  CCLZMA lzma;
  lzma.Cancel();
  RecordingSink sink;
  EXPECT_FALSE(lzma.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink));
  EXPECT_EQ(lzma.GetState(), 4);
  EXPECT_TRUE(sink.output.empty());
  TempDir dir;
  EXPECT_EQ(DecompressToFile(ToCC(stream), lzma, CCString(dir.Join("out.tmp").c_str())),
            UnpackResult::kBadData);
  EXPECT_FALSE(Exists(dir.Join("out.tmp")));
}

// A full disk (files limited to 100 000 bytes) and a path that cannot be
// opened: the write fails, and nothing is left at the path.
TEST(DecompressToFileTest, AFailedWriteLeavesNoFile) {
  const std::string stream = RunXZ("--format=lzma -6 -c", lzma_test::SampleData(600000));
  TempDir dir;
  const std::string path = dir.Join("out.tmp");
  int code = testing_support::RunWithFileSizeLimit(100000, [&] {
    CCLZMA lzma;
    return DecompressToFile(ToCC(stream), lzma, CCString(path.c_str())) == UnpackResult::kWriteFailed ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists(path));

  testing_support::WriteFile(dir.Join("file"), "a file, not a folder");
  CCLZMA lzma;
  EXPECT_EQ(DecompressToFile(ToCC(stream), lzma, CCString(dir.Join("file/out.tmp").c_str())),
            UnpackResult::kOpenFailed);
}

}  // namespace
