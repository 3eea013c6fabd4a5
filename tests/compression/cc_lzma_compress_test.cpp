#include "compression/cc_lzma.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <string>
#include <vector>

#include "tests/compression/lzma_test_support.h"
#include "tests/support/cc_text.h"

namespace {

using lzma_test::RunXZ;
using testing_support::Str;
using testing_support::ToCC;

// Drives the compression hooks with input and output in pieces of the
// given sizes; false when a hook fails.
bool Compress(CCLZMA& lzma, const std::string& input, size_t in_piece, size_t out_piece,
              std::string& output) {
  CCCompression::Tracker* tracker = lzma.GetTracker();
  if (!lzma.BeginCompress(tracker)) return false;
  std::vector<uint8_t> buffer(out_piece);
  size_t fed = 0;
  int result = CCCompression::kContinue;
  for (int guard = 0; guard < 50000000; ++guard) {
    if (tracker->GetAvailIn() == 0 && fed < input.size()) {
      size_t piece = std::min(in_piece, input.size() - fed);
      tracker->SetNextIn(reinterpret_cast<const uint8_t*>(input.data()) + fed);
      tracker->SetAvailIn(static_cast<uint32_t>(piece));
      fed += piece;
    }
    tracker->SetNextOut(buffer.data());
    tracker->SetAvailOut(static_cast<uint32_t>(buffer.size()));
    const bool finish = fed == input.size();
    result = lzma.CompressStep(tracker, finish);
    output.append(reinterpret_cast<char*>(buffer.data()), reinterpret_cast<char*>(tracker->GetNextOut()));
    if (result != CCCompression::kContinue) break;
  }
  lzma.EndCompress(tracker);
  return result == CCCompression::kFinished;
}

void Set(CCLZMA& lzma, int index, int32_t value) { lzma.GetMyTracker().settings[index] = value; }

uint32_t DictionaryOf(const std::string& stream) {
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<uint8_t>(stream[1 + i])) << (8 * i);
  return size;
}

TEST(CCLZMACompressTest, DefaultSettingsMakeAnLZMAAloneStream) {
  const std::string data = lzma_test::SampleData(200000, 21);
  for (size_t in_piece : {size_t{1} << 20, size_t{1000}}) {
    for (size_t out_piece : {size_t{1}, size_t{4096}}) {
      if (in_piece == 1000 && out_piece == 1) continue;  // slow and adds nothing
      CCLZMA lzma;
      std::string stream;
      ASSERT_TRUE(Compress(lzma, data, in_piece, out_piece, stream)) << in_piece << "/" << out_piece;
      ASSERT_GT(stream.size(), 13u);
      EXPECT_EQ(static_cast<uint8_t>(stream[0]), (2 * 5 + 0) * 9 + 3);  // pb 2, lp 0, lc 3
      EXPECT_EQ(DictionaryOf(stream), 1u << 20);
      EXPECT_EQ(stream.substr(5, 8), std::string(8, '\xFF'));
      EXPECT_LT(stream.size(), data.size() / 2);
      EXPECT_TRUE(RunXZ("--format=lzma -dc", stream) == data) << in_piece << "/" << out_piece;
      CCLZMA decoder;
      EXPECT_TRUE(Str(DecompressString(ToCC(stream), decoder)) == data);
    }
  }
}

TEST(CCLZMACompressTest, SettingsWithinTheirRanges) {
  const std::string data = lzma_test::SampleData(100000, 22);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> settings;
    uint8_t properties;
    uint32_t dictionary;
  } cases[] = {
      {"lc 0 lp 2 pb 0", {{6, 0}, {5, 2}, {4, 0}}, (0 * 5 + 2) * 9 + 0, 1u << 20},
      {"lc 4 pb 4, 64 KiB", {{6, 4}, {4, 4}, {3, 65536}}, (4 * 5 + 0) * 9 + 4, 65536},
      {"fast, HC4, 273 fast bytes", {{1, 0}, {2, 5}, {0, 273}}, 93, 1u << 20},
      {"maximum, BT2, 5 fast bytes", {{1, 2}, {2, 0}, {0, 5}}, 93, 1u << 20},
      {"BT3 and BT4B and HC3", {{2, 1}}, 93, 1u << 20},
      {"BT4B", {{2, 3}}, 93, 1u << 20},
      {"HC3", {{2, 4}, {1, 0}}, 93, 1u << 20},
      {"dictionary of 1 byte, raised to liblzma's 4096", {{3, 1}}, 93, 4096},
      {"dictionary of 2^28", {{3, 1 << 28}}, 93, 1u << 28},
      {"end marker 5 means yes", {{7, 5}}, 93, 1u << 20},
  };
  for (const Case& c : cases) {
    CCLZMA lzma;
    for (auto [index, value] : c.settings) Set(lzma, index, value);
    std::string stream;
    ASSERT_TRUE(Compress(lzma, data, 1 << 20, 1 << 16, stream)) << c.name;
    EXPECT_EQ(static_cast<uint8_t>(stream[0]), c.properties) << c.name;
    EXPECT_EQ(DictionaryOf(stream), c.dictionary) << c.name;
    EXPECT_TRUE(RunXZ("--format=lzma -dc", stream) == data) << c.name;
  }
}

TEST(CCLZMACompressTest, SettingsOutOfRangeFailTheBeginHook) {
  struct Case {
    int index;
    int32_t value;
  } cases[] = {
      {0, 4}, {0, 274},           {0, -2}, {1, -2}, {2, 6}, {2, -5},
      {3, 0}, {3, (1 << 28) + 1}, {4, 5},  {5, 5},  {6, 9}, {7, -2},
  };
  for (const Case& c : cases) {
    CCLZMA lzma;
    Set(lzma, c.index, c.value);
    EXPECT_FALSE(lzma.BeginCompress(lzma.GetTracker())) << "setting " << c.index << " = " << c.value;
    EXPECT_EQ(lzma.GetMyTracker().stream.coder, nullptr);
  }
  // lc + lp above 4 is in the table's ranges but liblzma codes only
  // lc + lp <= 4, so the encoder cannot be created.
  CCLZMA lzma;
  Set(lzma, 6, 8);
  EXPECT_FALSE(lzma.BeginCompress(lzma.GetTracker()));
}

// Without the end-of-stream marker the stream still states an unknown size,
// so only a reader told the size can decode it; the system's decoder, which
// needs the marker, refuses it.
TEST(CCLZMACompressTest, EndMarkerOff) {
  const std::string data = lzma_test::SampleData(50000, 23);
  CCLZMA with_marker, without_marker;
  Set(without_marker, 7, 0);
  std::string marked, unmarked;
  ASSERT_TRUE(Compress(with_marker, data, 1 << 20, 1 << 16, marked));
  ASSERT_TRUE(Compress(without_marker, data, 1 << 20, 1 << 16, unmarked));
  EXPECT_LT(unmarked.size(), marked.size());
  CCLZMA decoder;
  EXPECT_TRUE(DecompressString(ToCC(unmarked), decoder).IsEmpty());
  EXPECT_EQ(decoder.GetState(), 3);
  EXPECT_NE(lzma_test::XZStatus("--format=lzma -dc", unmarked), 0);

  // liblzma's raw decoder, given the size, reads it back.
  lzma_options_lzma options{};
  options.dict_size = DictionaryOf(unmarked);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  options.ext_flags = 0;
  lzma_set_ext_size(options, data.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
  std::string output(data.size(), '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(unmarked.data()) + 13;
  stream.avail_in = unmarked.size() - 13;
  stream.next_out = reinterpret_cast<uint8_t*>(output.data());
  stream.avail_out = output.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  lzma_end(&stream);
  EXPECT_TRUE(output == data);
}

TEST(CCLZMACompressTest, EmptyInput) {
  CCLZMA lzma;
  std::string stream;
  ASSERT_TRUE(Compress(lzma, "", 1, 1 << 10, stream));
  EXPECT_EQ(RunXZ("--format=lzma -dc", stream), "");
  CCLZMA decoder;
  EXPECT_TRUE(DecompressString(ToCC(stream), decoder).IsEmpty());
  EXPECT_EQ(decoder.GetState(), 0);  // an empty stream decodes to nothing, successfully
}

TEST(CCLZMACompressTest, StepHookResults) {
  CCLZMA lzma;
  CCCompression::Tracker* tracker = lzma.GetTracker();
  EXPECT_EQ(lzma.CompressStep(tracker, true), CCCompression::kDataError);  // no encoder
  ASSERT_TRUE(lzma.BeginCompress(tracker));
  uint8_t out[5];
  tracker->SetAvailIn(0);
  tracker->SetNextOut(out);
  tracker->SetAvailOut(sizeof out);
  // Without input and without finish the encoder waits, twice over.
  EXPECT_EQ(lzma.CompressStep(tracker, false), CCCompression::kContinue);
  tracker->SetNextOut(out);
  tracker->SetAvailOut(sizeof out);
  EXPECT_EQ(lzma.CompressStep(tracker, false), CCCompression::kContinue);
  EXPECT_EQ(lzma.CompressStep(tracker, false), CCCompression::kContinue);
  lzma.EndCompress(tracker);
  EXPECT_EQ(tracker->GetStream()->coder, nullptr);
}

}  // namespace
