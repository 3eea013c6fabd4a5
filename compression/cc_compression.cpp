#include "compression/cc_compression.h"

#include <zlib.h>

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

CCString CCCompression::Decompress(const void* data, uint32_t length) {
  if (*cancel_flag_) {
    state_ = kStateCancelled;
    return CCString();
  }
  state_ = kStateRunning;
  Tracker* tracker = tracker_;
  // The output is produced in chunks of the input's length into a working
  // buffer of that length, and collected in the result, whose capacity
  // starts at the input length and then grows geometrically behind
  // CCString's exact capacity: collecting a stream that expands a
  // thousandfold costs time linear in its output.
  //
  // The working buffer is itself a string. The first chunk is not copied:
  // that buffer becomes the result (a record of capacity length + 1, the
  // reservation), and a fresh working buffer serves the later steps. So an
  // incompressible package is held once, not twice.
  CCString chunk;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(chunk.GetBufferSetLength(static_cast<int>(length)));
  tracker->SetNextIn(static_cast<const uint8_t*>(data));
  tracker->SetAvailIn(length);
  tracker->SetNextOut(buffer);
  tracker->SetAvailOut(length);
  checksum_ = 0;
  CCString result;

  if (!BeginDecompress(tracker)) return CCString();
  int step_result = kDataError;
  {
    DecoderScope scope(*this, tracker);
    const uint8_t* noted_in = tracker->GetNextIn();
    for (;;) {
      const uint8_t* in_before = tracker->GetNextIn();
      step_result = DecompressStep(tracker, /*finish=*/true);
      const uint64_t produced = static_cast<uint64_t>(tracker->GetNextOut() - buffer);
      const bool progressed = produced != 0 || tracker->GetNextIn() != in_before;
      if (listener_) {
        listener_->Progress(static_cast<uint64_t>(tracker->GetNextIn() - noted_in), produced);
        noted_in = tracker->GetNextIn();
      }
      if (produced > output_limit_ - static_cast<uint64_t>(result.GetLength())) {
        step_result = kDataError;  // larger than any output wanted: dropped before it is kept
        break;
      }
      if (checksum_destination_) checksum_ = ContinueCRC32(checksum_, buffer, produced);
      if (produced && result.IsEmpty()) {
        chunk.SetLength(static_cast<int>(produced));  // keeps the storage and its capacity
        result = std::move(chunk);
        const bool more = step_result == kContinue && !*cancel_flag_;
        buffer = nullptr;
        if (more) {
          // A moved-from CCString is an empty string; it takes fresh storage here.
          // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): see above
          buffer = reinterpret_cast<uint8_t*>(chunk.GetBufferSetLength(static_cast<int>(length)));
        }
      } else if (produced) {
        result.AppendBytes(buffer, static_cast<int>(produced));
      }
      tracker->SetNextOut(buffer);
      tracker->SetAvailOut(buffer ? length : 0);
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
    result.Clear();
  } else if (step_result == kFinished) {
    state_ = kStateDone;
  } else {
    result.Clear();
  }
  if (checksum_destination_) *checksum_destination_ = checksum_;
  return result;
}

CCString DecompressString(const CCString& input, CCCompression& compression) {
  return compression.Decompress(input.GetText(), static_cast<uint32_t>(input.GetLength()));
}
