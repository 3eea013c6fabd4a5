#include "compression/cc_compression.h"

#include <zlib.h>

#include <memory>
#include <utility>

namespace {

// Ends the coder on every way out of Decompress.
class DecoderScope {
 public:
  DecoderScope(CCCompression& compression, CCCompression::Tracker* tracker)
      : compression_(compression), tracker_(tracker) {}
  ~DecoderScope() { compression_.EndDecompress(tracker_); }
  DecoderScope(const DecoderScope&) = delete;
  DecoderScope& operator=(const DecoderScope&) = delete;

 private:
  CCCompression& compression_;
  CCCompression::Tracker* tracker_;
};

uint32_t ContinueCRC32(uint32_t crc, const uint8_t* bytes, uint64_t count) {
  while (count) {
    uInt piece = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
    crc = static_cast<uint32_t>(crc32(crc, bytes, piece));
    bytes += piece;
    count -= piece;
  }
  return crc;
}

}  // namespace

// Where the steps of a decoding write: `buffer` with `space` bytes of room
// (null and 0 when no more output is wanted).
class CCCompression::Output {
 public:
  virtual ~Output() = default;
  // Takes the `produced` bytes the last step wrote at `buffer`; `more`: the
  // coder goes on. False refuses them, which ends the decoding.
  virtual bool Take(uint64_t produced, bool more) = 0;
  // Called once the decoding failed or was cancelled.
  virtual void Drop() {}

  uint8_t* buffer = nullptr;
  uint32_t space = 0;
};

namespace {

// The whole result in one string. The output is produced in chunks of the
// input's length into a working buffer of that length, and collected in
// the result, whose capacity starts at the input length and then grows
// geometrically behind CCString's exact capacity: collecting a stream that
// expands a thousandfold costs time linear in its output.
//
// The working buffer is itself a string. The first chunk is not copied:
// that buffer becomes the result (a record of capacity length + 1, the
// reservation), and a fresh working buffer serves the later steps. So an
// incompressible package is held once, not twice.
class Collector : public CCCompression::Output {
 public:
  explicit Collector(uint32_t length) : length_(length) {
    buffer = reinterpret_cast<uint8_t*>(chunk_.GetBufferSetLength(static_cast<int>(length)));
    space = length;
  }

  bool Take(uint64_t produced, bool more) override {
    if (produced && result.IsEmpty()) {
      chunk_.SetLength(static_cast<int>(produced));  // keeps the storage and its capacity
      result = std::move(chunk_);
      buffer = nullptr;
      space = 0;
      if (more) {
        // A moved-from CCString is an empty string; it takes fresh storage here.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): see above
        buffer = reinterpret_cast<uint8_t*>(chunk_.GetBufferSetLength(static_cast<int>(length_)));
        space = length_;
      }
    } else if (produced) {
      result.AppendBytes(buffer, static_cast<int>(produced));
    }
    return true;
  }

  void Drop() override { result.Clear(); }

  CCString result;

 private:
  uint32_t length_;
  CCString chunk_;
};

// Hands each step's bytes to a sink and writes the next step over them.
class Streamer : public CCCompression::Output {
 public:
  explicit Streamer(DecompressionSink& sink)
      : sink_(sink), storage_(new uint8_t[CCCompression::kStreamBufferSize]) {
    buffer = storage_.get();
    space = CCCompression::kStreamBufferSize;
  }

  bool Take(uint64_t produced, bool /*more*/) override {
    return produced == 0 || sink_.Write(buffer, static_cast<size_t>(produced));
  }

 private:
  DecompressionSink& sink_;
  std::unique_ptr<uint8_t[]> storage_;
};

}  // namespace

int CCCompression::Drive(const void* data, uint32_t length, Output& output) {
  if (*cancel_flag_) {
    state_ = kStateCancelled;
    output.Drop();
    return kDataError;
  }
  state_ = kStateRunning;
  Tracker* tracker = tracker_;
  tracker->SetNextIn(static_cast<const uint8_t*>(data));
  tracker->SetAvailIn(length);
  tracker->SetNextOut(output.buffer);
  tracker->SetAvailOut(output.space);
  checksum_ = 0;

  if (!BeginDecompress(tracker)) {
    output.Drop();
    return kDataError;
  }
  int step_result = kDataError;
  {
    DecoderScope scope(*this, tracker);
    const uint8_t* noted_in = tracker->GetNextIn();
    uint64_t total = 0;
    for (;;) {
      const uint8_t* in_before = tracker->GetNextIn();
      step_result = DecompressStep(tracker, /*finish=*/true);
      const uint64_t produced = static_cast<uint64_t>(tracker->GetNextOut() - output.buffer);
      const bool progressed = produced != 0 || tracker->GetNextIn() != in_before;
      if (listener_) {
        listener_->Progress(static_cast<uint64_t>(tracker->GetNextIn() - noted_in), produced);
        noted_in = tracker->GetNextIn();
      }
      if (produced > output_limit_ - total) {
        step_result = kDataError;  // larger than any output wanted: dropped before it is kept
        break;
      }
      total += produced;
      if (checksum_destination_) checksum_ = ContinueCRC32(checksum_, output.buffer, produced);
      if (!output.Take(produced, step_result == kContinue && !*cancel_flag_)) {
        step_result = kDataError;  // the output could not be stored: nothing more to do
        break;
      }
      tracker->SetNextOut(output.buffer);
      tracker->SetAvailOut(output.space);
      if (step_result != kContinue || *cancel_flag_) break;
      if (!progressed) {
        // A coder that wants to go on but can take nothing and give nothing
        // would loop for ever: the data cannot be decoded.
        step_result = kDataError;
        break;
      }
    }
  }

  if (*cancel_flag_) {
    state_ = kStateCancelled;
    output.Drop();
  } else if (step_result == kFinished) {
    state_ = kStateDone;
  } else {
    output.Drop();
  }
  if (checksum_destination_) *checksum_destination_ = checksum_;
  return step_result;
}

CCString CCCompression::Decompress(const void* data, uint32_t length) {
  if (*cancel_flag_) {
    state_ = kStateCancelled;
    return CCString();
  }
  Collector collector(length);
  Drive(data, length, collector);
  return std::move(collector.result);
}

bool CCCompression::DecompressTo(const void* data, uint32_t length, DecompressionSink& sink) {
  if (*cancel_flag_) {
    state_ = kStateCancelled;
    return false;
  }
  Streamer streamer(sink);
  Drive(data, length, streamer);
  return state_ == kStateDone;
}

CCString DecompressString(const CCString& input, CCCompression& compression) {
  return compression.Decompress(input.GetText(), static_cast<uint32_t>(input.GetLength()));
}
