#include "compression/cc_lzma.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kMaxProperties = (4 * 5 + 4) * 9 + 8;  // 224

// The stream record's coder field holds one of the two states below; the
// kind tells them apart.
enum class CoderKind { kDecoder, kEncoder };

// Decoder state: the header as far as it has arrived, then liblzma's raw
// LZMA1 decoder.
struct DecoderState {
  static constexpr CoderKind kKind = CoderKind::kDecoder;
  CoderKind kind = kKind;
  enum Phase {
    kHeader,    // taking the 13 header bytes one at a time
    kData,      // liblzma decodes; ends at the end-of-stream marker
    kFinished,  // the marker was reached; later input is ignored
    kFailed,    // the header or the data was refused; every later step says so
  };
  Phase phase = kHeader;
  int header_taken = 0;
  uint8_t header[CCLZMA::kHeaderSize] = {};
  lzma_options_lzma options = {};
  lzma_stream lzma = LZMA_STREAM_INIT;
  int failure = CCCompression::kDataError;  // the result given in kFailed
  uint64_t output_limit = UINT64_MAX;       // no match reaches further back
};

// Encoder state: the header goes out first, then liblzma's output.
struct EncoderState {
  static constexpr CoderKind kKind = CoderKind::kEncoder;
  CoderKind kind = kKind;
  uint8_t header[CCLZMA::kHeaderSize] = {};
  int header_sent = 0;
  lzma_options_lzma options = {};
  lzma_stream lzma = LZMA_STREAM_INIT;
  bool finished = false;
};

// The stream's coder as a state of kind T, or null.
template <class T>
T* CoderAs(const CoderStream& stream) {
  auto* state = static_cast<T*>(stream.coder);
  return state && state->kind == T::kKind ? state : nullptr;
}

template <class T>
void EndCoder(CoderStream& stream) {
  T* state = CoderAs<T>(stream);
  if (!state) return;
  lzma_end(&state->lzma);  // the dictionary, the probability tables, the match finder
  delete state;
  stream.coder = nullptr;
}

// Ends whichever coder the stream holds, if any.
void EndAnyCoder(CoderStream& stream) {
  EndCoder<DecoderState>(stream);
  EndCoder<EncoderState>(stream);
}

int StepResultOf(lzma_ret ret) {
  switch (ret) {
    case LZMA_OK:
      return CCCompression::kContinue;
    case LZMA_STREAM_END:
      return CCCompression::kFinished;
    case LZMA_MEM_ERROR:
      return CCCompression::kOutOfMemory;
    default:  // LZMA_DATA_ERROR, LZMA_OPTIONS_ERROR, LZMA_BUF_ERROR, ...
      return CCCompression::kDataError;
  }
}

// Runs liblzma over the stream record's buffers and advances the record.
lzma_ret Code(lzma_stream& lzma, CoderStream& stream, lzma_action action) {
  lzma.next_in = stream.next_in;
  lzma.avail_in = stream.avail_in;
  lzma.next_out = stream.next_out;
  lzma.avail_out = stream.avail_out;
  lzma_ret ret = lzma_code(&lzma, action);
  const uint32_t consumed = stream.avail_in - static_cast<uint32_t>(lzma.avail_in);
  const uint32_t produced = stream.avail_out - static_cast<uint32_t>(lzma.avail_out);
  stream.next_in += consumed;
  stream.avail_in -= consumed;
  stream.total_in += consumed;
  stream.next_out += produced;
  stream.avail_out -= produced;
  stream.total_out += produced;
  return ret;
}

// Starts liblzma's decoder from the properties byte and dictionary size.
int StartDecoder(DecoderState& state) {
  uint8_t properties = state.header[0];
  if (properties > kMaxProperties) return CCCompression::kDataError;
  lzma_options_lzma& options = state.options;
  options.lc = properties % 9;
  properties /= 9;
  options.lp = properties % 5;
  options.pb = properties / 5;
  options.dict_size = static_cast<uint32_t>(state.header[1]) | static_cast<uint32_t>(state.header[2]) << 8 |
                      static_cast<uint32_t>(state.header[3]) << 16 |
                      static_cast<uint32_t>(state.header[4]) << 24;
  // The window never needs to exceed the output allowed: a file may not make
  // the decoder allocate more than that, whatever size it declares.
  if (options.dict_size > state.output_limit)
    options.dict_size = std::max<uint32_t>(static_cast<uint32_t>(state.output_limit), LZMA_DICT_SIZE_MIN);
  // liblzma allocates the dictionary of at least 4096 bytes itself; its
  // probability tables take lc + lp <= 4 only (files of the LZMA SDK may use
  // larger lc, which liblzma refuses as a data error).
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret ret = lzma_raw_decoder(&state.lzma, filters);
  if (ret == LZMA_MEM_ERROR) return CCCompression::kOutOfMemory;
  if (ret != LZMA_OK) return CCCompression::kDataError;
  return CCCompression::kContinue;
}

bool InRange(int32_t value, int32_t low, int32_t high) {
  return value == -1 || (value >= low && value <= high);
}

int32_t Or(int32_t value, int32_t fallback) { return value == -1 ? fallback : value; }

lzma_match_finder MatchFinder(int32_t setting) {
  switch (setting) {
    case 0:
      return LZMA_MF_BT2;
    case 1:
      return LZMA_MF_BT3;
    case 4:
      return LZMA_MF_HC3;
    case 5:
      return LZMA_MF_HC4;
    default:  // 2 BT4, and 3 BT4B, a BT4 variant liblzma has no separate form of
      return LZMA_MF_BT4;
  }
}

// Encoder options from the eight settings; false when one is out of range.
bool OptionsFromSettings(const int32_t* settings, lzma_options_lzma& options, bool& end_marker) {
  int32_t defaults[CCCompression::kSettingCount] = {128, 1, 2, 1 << 20, 2, 0, 3, 1};
  int32_t s[CCCompression::kSettingCount];
  for (int i = 0; i < CCCompression::kSettingCount; ++i) s[i] = settings ? settings[i] : -1;
  if (!InRange(s[CCCompression::kFastBytes], 5, 273) ||
      !InRange(s[CCCompression::kAlgorithm], 0, INT32_MAX) ||
      !InRange(s[CCCompression::kMatchFinder], 0, 5) ||
      !InRange(s[CCCompression::kDictionarySize], 1, 1 << 28) ||
      !InRange(s[CCCompression::kPositionBits], 0, 4) ||
      !InRange(s[CCCompression::kLiteralPositionBits], 0, 4) ||
      !InRange(s[CCCompression::kLiteralContextBits], 0, 8) ||
      !InRange(s[CCCompression::kEndMarker], 0, INT32_MAX))
    return false;
  for (int i = 0; i < CCCompression::kSettingCount; ++i) s[i] = Or(s[i], defaults[i]);

  if (lzma_lzma_preset(&options, 6)) return false;
  options.nice_len = static_cast<uint32_t>(s[CCCompression::kFastBytes]);
  const int32_t algorithm = s[CCCompression::kAlgorithm];
  options.mode = algorithm == 0 ? LZMA_MODE_FAST : LZMA_MODE_NORMAL;
  options.depth = algorithm >= 2 ? 512 : 0;  // maximum: search deeper; 0 lets liblzma choose
  options.mf = MatchFinder(s[CCCompression::kMatchFinder]);
  // liblzma's smallest dictionary is 4096 bytes; the header states the size used.
  options.dict_size = static_cast<uint32_t>(s[CCCompression::kDictionarySize]);
  if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
  options.pb = static_cast<uint32_t>(s[CCCompression::kPositionBits]);
  options.lp = static_cast<uint32_t>(s[CCCompression::kLiteralPositionBits]);
  options.lc = static_cast<uint32_t>(s[CCCompression::kLiteralContextBits]);
  end_marker = s[CCCompression::kEndMarker] != 0;
  return true;
}

}  // namespace

CCLZMA::MyTracker::MyTracker() : stream{} {
  for (int32_t& setting : settings) setting = -1;
}

CCLZMA::CCLZMA() : CCCompression(&tracker_) {}

CCLZMA::~CCLZMA() {
  // A coder left running by a caller of the hooks is ended here.
  EndAnyCoder(tracker_.stream);
}

CCCompression** CCLZMA::CreateNew(CCCompression** out) const {
  CCLZMA* fresh = new CCLZMA();
  fresh->AddRef();
  *out = fresh;
  return out;
}

// ---- decompression ----------------------------------------------------------

bool CCLZMA::BeginDecompress(Tracker* tracker) {
  CoderStream* stream = tracker->GetStream();
  EndAnyCoder(*stream);
  auto* state = new (std::nothrow) DecoderState();
  if (!state) return false;
  state->output_limit = GetOutputLimit();
  stream->coder = state;
  return true;
}

int CCLZMA::DecompressStep(Tracker* tracker, bool /*finish: the decoder takes what it has as all there is*/) {
  CoderStream& stream = *tracker->GetStream();
  auto* state = CoderAs<DecoderState>(stream);
  if (!state) return kDataError;

  const uint8_t* in_before = stream.next_in;
  while (state->phase == DecoderState::kHeader && stream.avail_in) {
    state->header[state->header_taken++] = *stream.next_in++;
    --stream.avail_in;
    ++stream.total_in;
    if (state->header_taken == 5) {
      int started = StartDecoder(*state);
      if (started != kContinue) {
        state->phase = DecoderState::kFailed;
        state->failure = started;
        return started;
      }
    }
    if (state->header_taken == kHeaderSize) state->phase = DecoderState::kData;  // bytes 5-12 ignored
  }
  if (state->phase == DecoderState::kHeader)
    return stream.next_in == in_before ? kDataError : kContinue;  // input ended inside the header
  if (state->phase == DecoderState::kFinished) return kFinished;
  if (state->phase == DecoderState::kFailed) return state->failure;
  if (stream.avail_out == 0) return kContinue;

  const uint32_t out_left = stream.avail_out;
  lzma_ret ret = Code(state->lzma, stream, LZMA_RUN);
  int result = StepResultOf(ret);
  if (result == kFinished) {
    state->phase = DecoderState::kFinished;
  } else if (result != kContinue) {
    state->phase = DecoderState::kFailed;
    state->failure = result;
  } else if (stream.next_in == in_before && stream.avail_out == out_left && stream.avail_in == 0) {
    // Called with nothing left to read, room to write, and no end-of-stream
    // marker yet: the input given is all there is, and it was cut short.
    result = kDataError;
  }
  return result;
}

void CCLZMA::EndDecompress(Tracker* tracker) { EndCoder<DecoderState>(*tracker->GetStream()); }

// ---- compression ------------------------------------------------------------

bool CCLZMA::BeginCompress(Tracker* tracker) {
  CoderStream* stream = tracker->GetStream();
  EndAnyCoder(*stream);
  auto* state = new (std::nothrow) EncoderState();
  if (!state) return false;
  bool end_marker = true;
  if (!OptionsFromSettings(tracker->GetCoderSettings(), state->options, end_marker)) {
    delete state;
    return false;
  }
  // LZMA1EXT chooses whether the end-of-stream marker is written; the
  // LZMA-alone layout states the size as unknown either way.
  state->options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &state->options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_encoder(&state->lzma, filters) != LZMA_OK) {
    lzma_end(&state->lzma);
    delete state;
    return false;
  }
  const lzma_options_lzma& options = state->options;
  state->header[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i) state->header[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
  std::memset(state->header + 5, 0xFF, 8);
  stream->coder = state;
  return true;
}

int CCLZMA::CompressStep(Tracker* tracker, bool finish) {
  CoderStream& stream = *tracker->GetStream();
  auto* state = CoderAs<EncoderState>(stream);
  if (!state) return kDataError;
  while (state->header_sent < kHeaderSize && stream.avail_out) {
    *stream.next_out++ = state->header[state->header_sent++];
    --stream.avail_out;
    ++stream.total_out;
  }
  if (state->header_sent < kHeaderSize) return kContinue;
  if (state->finished) return kFinished;
  if (stream.avail_out == 0) return kContinue;

  const bool no_input = stream.avail_in == 0;
  lzma_ret ret = Code(state->lzma, stream, finish ? LZMA_FINISH : LZMA_RUN);
  if (ret == LZMA_BUF_ERROR && !finish && no_input) return kContinue;  // waiting for input
  int result = StepResultOf(ret);
  if (result == kFinished) state->finished = true;
  return result;
}

void CCLZMA::EndCompress(Tracker* tracker) { EndCoder<EncoderState>(*tracker->GetStream()); }
