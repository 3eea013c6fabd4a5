#include "compression/cc_lzma.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/compression/lzma_test_support.h"
#include "tests/support/cc_text.h"

namespace {

using lzma_test::RunXZ;
using testing_support::Str;
using testing_support::ToCC;

struct Outcome {
  std::string output;
  int state;
};

Outcome Decode(const std::string& input) {
  CCLZMA lzma;
  CCString result = DecompressString(ToCC(input), lzma);
  return {Str(result), lzma.GetState()};
}

// The size field holds the real size instead of all 0xFF.
std::string WithRealSize(std::string stream, uint64_t size) {
  for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<char>(size >> (8 * i));
  return stream;
}

// Packages made by xz in the LZMA-alone format decode to the original bytes,
// with the size field unknown (as xz writes it) or holding the real size.
TEST(CCLZMADecompressTest, StreamsMadeByXZDecode) {
  const std::string inputs[] = {
      lzma_test::SampleData(300000),
      lzma_test::RandomBytes(70000),
      "x",
  };
  const char* const options[] = {
      "-0",
      "-1",
      "-6",
      "-9e",
      "--lzma1=preset=6,lc=0,lp=2,pb=0",
      "--lzma1=preset=1,dict=64KiB,lc=4,lp=0,pb=4",
  };
  for (const std::string& input : inputs) {
    for (const char* option : options) {
      std::string stream = RunXZ(std::string("--format=lzma -c ") + option, input);
      ASSERT_GT(stream.size(), 13u) << option;
      EXPECT_EQ(std::string(stream, 5, 8), std::string(8, '\xFF')) << "xz writes the size as unknown";
      Outcome plain = Decode(stream);
      EXPECT_EQ(plain.state, 0) << option << ", " << input.size() << " bytes";
      EXPECT_TRUE(plain.output == input) << option << ", " << input.size() << " bytes";
      Outcome sized = Decode(WithRealSize(stream, input.size()));
      EXPECT_EQ(sized.state, 0) << option << " with the real size";
      EXPECT_TRUE(sized.output == input) << option << " with the real size";
    }
  }
}

TEST(CCLZMADecompressTest, BadInputGivesEmptyResultAndState3) {
  const std::string data = lzma_test::SampleData(50000);
  const std::string stream = RunXZ("--format=lzma -6 -c", data);
  std::string props_225 = stream;
  props_225[0] = static_cast<char>(225);
  std::string props_255 = stream;
  props_255[0] = static_cast<char>(255);
  std::string lc_beyond_liblzma = stream;  // lc 5 is valid in the format; liblzma takes lc + lp <= 4
  lc_beyond_liblzma[0] = 5;
  struct Case {
    std::string name;
    std::string input;
  };
  std::vector<Case> cases = {
      {"empty input", ""},
      {"properties byte 225", props_225},
      {"properties byte 255", props_255},
      {"lc 5", lc_beyond_liblzma},
      {"cut after the header", stream.substr(0, 13)},
      {"cut after 14 bytes", stream.substr(0, 14)},
      {"cut in the middle", stream.substr(0, stream.size() / 2)},
      {"cut before the last byte", stream.substr(0, stream.size() - 1)},
  };
  for (size_t length = 1; length <= 12; ++length)
    cases.push_back({"header of " + std::to_string(length), stream.substr(0, length)});
  for (const Case& c : cases) {
    Outcome outcome = Decode(c.input);
    EXPECT_EQ(outcome.output.size(), 0u) << c.name;
    EXPECT_EQ(outcome.state, 3) << c.name;
  }
}

TEST(CCLZMADecompressTest, BytesAfterTheMarkerAreIgnored) {
  const std::string data = lzma_test::SampleData(20000, 5);
  const std::string stream = RunXZ("--format=lzma -c", data);
  const std::string other = RunXZ("--format=lzma -c", "another stream");
  for (const std::string& tail :
       {std::string("trailing junk"), std::string(1, '\0'), other, lzma_test::RandomBytes(5000)}) {
    Outcome outcome = Decode(stream + tail);
    EXPECT_EQ(outcome.state, 0);
    EXPECT_TRUE(outcome.output == data) << "tail of " << tail.size();
  }
}

class Recorder : public CompressionListener {
 public:
  void Progress(uint64_t consumed, uint64_t produced) override {
    consumed_total += consumed;
    produced_total += produced;
    ++calls;
    if (cancel_at && calls == cancel_at) *cancel = true;
  }
  uint64_t consumed_total = 0, produced_total = 0;
  int calls = 0;
  int cancel_at = 0;
  bool* cancel = nullptr;
};

TEST(CCLZMADecompressTest, CancelFlagSetBeforeTheCall) {
  const std::string stream = RunXZ("--format=lzma -c", "some data");
  CCLZMA lzma;
  bool cancel = true;
  uint32_t checksum = 0xDEADBEEF;
  Recorder recorder;
  lzma.SetCancelFlag(&cancel);
  lzma.SetChecksumDestination(&checksum);
  lzma.SetListener(&recorder);
  EXPECT_TRUE(DecompressString(ToCC(stream), lzma).IsEmpty());
  EXPECT_EQ(lzma.GetState(), 4);
  EXPECT_EQ(checksum, 0xDEADBEEFu);  // not written
  EXPECT_EQ(recorder.calls, 0);      // the decoder never ran
  EXPECT_EQ(lzma.GetMyTracker().stream.total_in, 0u);
  // With the flag cleared the same object decodes.
  cancel = false;
  EXPECT_EQ(Str(DecompressString(ToCC(stream), lzma)), "some data");
  EXPECT_EQ(lzma.GetState(), 0);
  // Cancel() sets the flag the object points at.
  lzma.Cancel();
  EXPECT_TRUE(cancel);
}

TEST(CCLZMADecompressTest, CancelDuringTheDecompression) {
  const std::string data(4 << 20, 'z');
  const std::string stream = RunXZ("--format=lzma -c", data);
  CCLZMA lzma;
  Recorder recorder;
  bool cancel = false;
  recorder.cancel = &cancel;
  recorder.cancel_at = 3;
  lzma.SetCancelFlag(&cancel);
  lzma.SetListener(&recorder);
  EXPECT_TRUE(DecompressString(ToCC(stream), lzma).IsEmpty());
  EXPECT_EQ(lzma.GetState(), 4);
  EXPECT_EQ(recorder.calls, 3);
}

// The listener sees every step; the checksum is zlib's CRC-32 of the output,
// stored after a failure too (then over what was produced).
TEST(CCLZMADecompressTest, ListenerAndChecksum) {
  const std::string data = lzma_test::SampleData(400000, 9);
  const std::string stream = RunXZ("--format=lzma -c", data);
  CCLZMA lzma;
  Recorder recorder;
  uint32_t checksum = 0;
  lzma.SetListener(&recorder);
  lzma.SetChecksumDestination(&checksum);
  EXPECT_TRUE(Str(DecompressString(ToCC(stream), lzma)) == data);
  EXPECT_EQ(recorder.produced_total, data.size());
  EXPECT_EQ(recorder.consumed_total, stream.size());
  EXPECT_GT(recorder.calls, 1);  // chunks of the input's length
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  EXPECT_EQ(checksum, crc32(0, bytes, static_cast<uInt>(data.size())));
  EXPECT_EQ(lzma.GetChecksum(), checksum);

  Recorder cut_recorder;
  CCLZMA cut;
  uint32_t cut_checksum = 0;
  cut.SetListener(&cut_recorder);
  cut.SetChecksumDestination(&cut_checksum);
  EXPECT_TRUE(DecompressString(ToCC(stream.substr(0, stream.size() / 2)), cut).IsEmpty());
  EXPECT_EQ(cut.GetState(), 3);
  ASSERT_GT(cut_recorder.produced_total, 0u);
  EXPECT_EQ(cut_checksum, crc32(0, bytes, static_cast<uInt>(cut_recorder.produced_total)));
}

// A stream that expands a thousandfold is collected over thousands of steps
// of the input's length.
TEST(CCLZMADecompressTest, HighlyExpandingStream) {
  std::string data;
  const std::string unit = lzma_test::SampleData(512, 3);
  while (data.size() < (8u << 20)) data += unit;
  const std::string stream = RunXZ("--format=lzma -9 -c", data);
  ASSERT_GE(data.size() / stream.size(), 1000u);
  CCLZMA lzma;
  Recorder recorder;
  lzma.SetListener(&recorder);
  CCString result = DecompressString(ToCC(stream), lzma);
  EXPECT_EQ(lzma.GetState(), 0);
  EXPECT_TRUE(Str(result) == data);
  EXPECT_GE(static_cast<size_t>(recorder.calls), data.size() / stream.size());
}

// Output past the limit is a data error: the result is dropped, as for a
// damaged stream.
TEST(CCLZMADecompressTest, OutputPastTheLimitIsADataError) {
  const std::string data = lzma_test::SampleData(300000, 5);
  const std::string stream = RunXZ("--format=lzma -c", data);
  const struct {
    uint64_t limit;
    bool whole;
  } rows[] = {{UINT64_MAX, true}, {data.size(), true}, {data.size() - 1, false}, {1000, false}, {0, false}};
  for (const auto& row : rows) {
    CCLZMA lzma;
    lzma.SetOutputLimit(row.limit);
    CCString result = DecompressString(ToCC(stream), lzma);
    EXPECT_EQ(lzma.GetState(), row.whole ? 0 : 3) << row.limit;
    EXPECT_TRUE(row.whole ? Str(result) == data : result.IsEmpty()) << row.limit;
  }
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's count of heap bytes in use (its
// allocator_interface.h, whose header this compiler does not ship).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// Heap bytes in use, as the sanitizer's allocator counts them, at the
// largest seen after any step.
class HeapPeak : public CompressionListener {
 public:
  void Progress(uint64_t, uint64_t) override {
    peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
  }
  size_t peak = 0;
};

// A stream that declares a 4 GiB window gets one no larger than the output
// limit, and decodes all the same: no match can reach further back than
// the output allowed.
TEST(CCLZMADecompressTest, TheWindowIsNoLargerThanTheOutputLimit) {
  const std::string data = lzma_test::SampleData(300000, 6);
  std::string stream = RunXZ("--format=lzma -c", data);
  stream.replace(1, 4, "\xFF\xFF\xFF\xFF");
  for (uint64_t limit : {uint64_t{1} << 20, uint64_t{data.size()}}) {
    CCLZMA lzma;
    lzma.SetOutputLimit(limit);
    HeapPeak heap;
    lzma.SetListener(&heap);
    const size_t before = __sanitizer_get_current_allocated_bytes();
    CCString result = DecompressString(ToCC(stream), lzma);
    EXPECT_TRUE(Str(result) == data) << limit;
    EXPECT_LT(heap.peak - before, 16u << 20) << limit;
  }
}
#endif

// The result starts with the capacity of the input's length (the
// reservation) and, when the output is larger, grows from there.
TEST(CCLZMADecompressTest, ResultCapacityStartsAtTheInputLength) {
  const std::string random = lzma_test::RandomBytes(100000);
  const std::string stream = RunXZ("--format=lzma -c", random);
  ASSERT_GT(stream.size(), random.size());  // incompressible: the output fits the reservation
  CCLZMA lzma;
  CCString result = DecompressString(ToCC(stream), lzma);
  EXPECT_TRUE(Str(result) == random);
  EXPECT_EQ(result.GetCapacity(), static_cast<int>(stream.size()) + 1);
  // An appended byte does not copy the whole result into a new string of
  // exactly that size each time: many appends stay cheap (see the
  // benchmark); here the content must just stay right.
  result.Append('!');
  EXPECT_EQ(result.GetLength(), static_cast<int>(random.size()) + 1);
}

// The hooks take their input and give their output in any pieces, down to
// one byte at a time.
TEST(CCLZMADecompressTest, HooksFedInPieces) {
  const std::string data = lzma_test::SampleData(30000, 11);
  const std::string stream = RunXZ("--format=lzma -c", data) + "ignored tail";
  struct Split {
    size_t in_piece, out_piece;
    bool random;
  } splits[] = {{1, 1, false}, {1, 4096, false}, {4096, 1, false}, {7, 13, false}, {0, 0, true}};
  std::mt19937 random(17);
  for (const Split& split : splits) {
    CCLZMA lzma;
    CCCompression::Tracker* tracker = lzma.GetTracker();
    ASSERT_TRUE(lzma.BeginDecompress(tracker));
    std::string output;
    std::vector<uint8_t> buffer(8192);
    size_t fed = 0;
    int result = CCCompression::kContinue;
    for (int guard = 0; guard < 10000000 && result == CCCompression::kContinue; ++guard) {
      if (tracker->GetAvailIn() == 0 && fed < stream.size()) {
        size_t piece = split.random ? 1 + random() % 300 : split.in_piece;
        piece = std::min(piece, stream.size() - fed);
        tracker->SetNextIn(reinterpret_cast<const uint8_t*>(stream.data()) + fed);
        tracker->SetAvailIn(static_cast<uint32_t>(piece));
        fed += piece;
      }
      size_t space = split.random ? 1 + random() % 500 : split.out_piece;
      tracker->SetNextOut(buffer.data());
      tracker->SetAvailOut(static_cast<uint32_t>(space));
      result = lzma.DecompressStep(tracker, fed == stream.size());
      output.append(reinterpret_cast<char*>(buffer.data()), reinterpret_cast<char*>(tracker->GetNextOut()));
    }
    lzma.EndDecompress(tracker);
    EXPECT_EQ(result, CCCompression::kFinished) << split.in_piece << "/" << split.out_piece;
    EXPECT_TRUE(output == data) << split.in_piece << "/" << split.out_piece;
    EXPECT_EQ(lzma.GetMyTracker().stream.total_out, data.size());
    EXPECT_EQ(lzma.GetMyTracker().stream.coder, nullptr);
  }
}

TEST(CCLZMADecompressTest, StepResultsOfTheHooks) {
  CCLZMA lzma;
  CCCompression::Tracker* tracker = lzma.GetTracker();
  uint8_t out[64];
  // Properties byte 225: a data error as soon as the fifth byte arrives.
  const uint8_t bad[] = {225, 0, 0, 1, 0};
  ASSERT_TRUE(lzma.BeginDecompress(tracker));
  tracker->SetNextIn(bad);
  tracker->SetAvailIn(sizeof bad);
  tracker->SetNextOut(out);
  tracker->SetAvailOut(sizeof out);
  EXPECT_EQ(lzma.DecompressStep(tracker, true), CCCompression::kDataError);
  // More input does not revive a refused stream.
  const uint8_t more[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  tracker->SetNextIn(more);
  tracker->SetAvailIn(sizeof more);
  EXPECT_EQ(lzma.DecompressStep(tracker, true), CCCompression::kDataError);
  lzma.EndDecompress(tracker);
  // Input that ends inside the header: continue while bytes came, then a
  // data error once nothing is left.
  const uint8_t part[] = {0x5D, 0, 0, 1, 0, 0xFF};
  ASSERT_TRUE(lzma.BeginDecompress(tracker));
  tracker->SetNextIn(part);
  tracker->SetAvailIn(sizeof part);
  EXPECT_EQ(lzma.DecompressStep(tracker, true), CCCompression::kContinue);
  EXPECT_EQ(tracker->GetAvailIn(), 0u);
  EXPECT_EQ(lzma.DecompressStep(tracker, true), CCCompression::kDataError);
  lzma.EndDecompress(tracker);
  EXPECT_EQ(tracker->GetStream()->coder, nullptr);
  lzma.EndDecompress(tracker);  // a second end does nothing
}

// Damaged streams (bytes changed, cut, or spliced) never crash or hang: the
// outcome is either a decoded result or an empty one with state 3. Runs
// under the sanitizers in the test build.
TEST(CCLZMADecompressTest, DamagedStreamsAreRefusedCleanly) {
  const std::string data = lzma_test::SampleData(20000, 31);
  const std::string stream = RunXZ("--format=lzma -c", data);
  std::mt19937 random(99);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string damaged = stream;
    switch (round % 4) {
      case 0:  // one byte changed in the data
        damaged[13 + random() % (damaged.size() - 13)] ^= static_cast<char>(1 + random() % 255);
        break;
      case 1:  // several bytes changed anywhere past the properties byte
        for (int i = 0; i < 8; ++i)
          damaged[1 + random() % (damaged.size() - 1)] = static_cast<char>(random());
        break;
      case 2:  // cut anywhere
        damaged.resize(random() % damaged.size());
        break;
      default:  // a stretch of random bytes in the middle
        damaged.replace(13 + random() % 100, 50, lzma_test::RandomBytes(50, static_cast<uint32_t>(round)));
        break;
    }
    if (damaged.size() > 4) damaged[4] = 0;  // dictionaries below 16 MiB keep the test light
    CCLZMA lzma;
    CCString result = DecompressString(ToCC(damaged), lzma);
    if (lzma.GetState() == 3) {
      EXPECT_TRUE(result.IsEmpty()) << "round " << round;
      ++refused;
    } else {
      EXPECT_EQ(lzma.GetState(), 0) << "round " << round;
    }
  }
  EXPECT_GT(refused, 100);
}

TEST(CCLZMATest, NewObjectAndCreateNew) {
  CCLZMA lzma;
  EXPECT_STREQ(lzma.GetName(), "LZMA");
  EXPECT_EQ(lzma.GetRefCount(), 0);
  EXPECT_EQ(lzma.GetState(), 0);
  EXPECT_EQ(lzma.GetChecksum(), 0u);
  EXPECT_EQ(lzma.GetTracker(), &lzma.GetMyTracker());
  const CoderStream& stream = lzma.GetMyTracker().stream;
  EXPECT_EQ(stream.next_in, nullptr);
  EXPECT_EQ(stream.avail_in, 0u);
  EXPECT_EQ(stream.total_in, 0u);
  EXPECT_EQ(stream.next_out, nullptr);
  EXPECT_EQ(stream.avail_out, 0u);
  EXPECT_EQ(stream.total_out, 0u);
  EXPECT_EQ(stream.coder, nullptr);
  for (int32_t setting : lzma.GetMyTracker().settings) EXPECT_EQ(setting, -1);
  EXPECT_EQ(lzma.GetTracker()->GetCoderSettings(), lzma.GetMyTracker().settings);

  CCCompression* made = nullptr;
  EXPECT_EQ(lzma.CreateNew(&made), &made);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRefCount(), 1);
  EXPECT_STREQ(made->GetName(), "LZMA");
  EXPECT_NE(dynamic_cast<CCLZMA*>(made), nullptr);
  const std::string stream_bytes = RunXZ("--format=lzma -c", "made by CreateNew");
  EXPECT_EQ(Str(DecompressString(ToCC(stream_bytes), *made)), "made by CreateNew");
  ASSERT_TRUE(made->Release());
  delete made;
}

}  // namespace
