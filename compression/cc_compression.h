#pragma once
// The compression interface: one abstract streaming method, CCCompression,
// driven through six coder hooks (begin, step and end, for compressing and
// for decompressing) that work on a stream record, CoderStream, reached
// through a tracker. CCCompression::Decompress drives the decompression hooks
// and is written once for every method; CCLZMA (cc_lzma.h) is the method the
// system uses.
//
//   CCLZMA lzma;
//   CCString plain = DecompressString(package_payload, lzma);
//   // plain is empty and lzma.GetState() is 3 when the data was bad

#include <cstddef>
#include <cstdint>

#include "common/cc_shared_ptr.h"
#include "common/cc_string.h"

// One coder's stream: each step advances next_in and next_out, lowers the
// avail counts and raises the totals by what it consumed and produced.
struct CoderStream {
  const uint8_t* next_in;
  uint32_t avail_in;
  uint64_t total_in;
  uint8_t* next_out;
  uint32_t avail_out;
  uint64_t total_out;
  void* coder;  // the coder's private state, from its begin hook to its end hook
};

// Takes the output of CCCompression::DecompressTo, one step's bytes at a
// time; the bytes are valid only during the call.
class DecompressionSink {
 public:
  virtual ~DecompressionSink() = default;
  // False when the bytes could not be stored: the decoding stops there.
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
};

// Told of the progress of CCCompression::Decompress after every step.
class CompressionListener {
 public:
  virtual ~CompressionListener() = default;
  // Input bytes consumed and output bytes produced by the step.
  virtual void Progress(uint64_t consumed, uint64_t produced) = 0;
};

class CCCompression : public CCSharedPtr_Base {
 public:
  // The stream record and the coder settings, as a method's hooks see them.
  class Tracker {
   public:
    virtual ~Tracker() = default;
    virtual void SetNextIn(const uint8_t* next) = 0;
    virtual void SetAvailIn(uint32_t count) = 0;
    virtual void SetNextOut(uint8_t* next) = 0;
    virtual void SetAvailOut(uint32_t count) = 0;
    virtual const uint8_t* GetNextIn() = 0;
    virtual uint8_t* GetNextOut() = 0;
    virtual uint32_t GetAvailIn() = 0;
    virtual uint32_t GetAvailOut() = 0;
    virtual CoderStream* GetStream() = 0;
    // The kSettingCount coder settings, or null when the method has none.
    virtual int32_t* GetCoderSettings() { return nullptr; }
  };

  // Results of the step hooks.
  enum StepResult {
    kContinue = 0,     // call the step again
    kFinished = 1,     // end of stream reached
    kDataError = 2,    // corrupt or truncated data, or a coder failure
    kOutOfMemory = 3,  // the coder could not allocate what the data asks for
  };

  // Outcome of the last Decompress, in GetState().
  enum State {
    kStateDone = 0,       // finished (also after construction)
    kStateRunning = 3,    // running, or failed
    kStateCancelled = 4,  // the cancel flag was set
  };

  // Coder settings (used by BeginCompress only); -1 keeps the default, any
  // other value outside the range makes BeginCompress fail.
  enum Setting {
    kFastBytes = 0,            // 5..273, default 128
    kAlgorithm = 1,            // 0 fast, 1 normal, 2 or more maximum; default normal
    kMatchFinder = 2,          // 0 BT2, 1 BT3, 2 BT4, 3 BT4B, 4 HC3, 5 HC4; default BT4
    kDictionarySize = 3,       // 1..2^28 bytes, default 2^20
    kPositionBits = 4,         // pb 0..4, default 2
    kLiteralPositionBits = 5,  // lp 0..4, default 0
    kLiteralContextBits = 6,   // lc 0..8, default 3
    kEndMarker = 7,            // 0 no end-of-stream marker, other non-negative yes; default yes
    kSettingCount = 8,
  };

  CCCompression(const CCCompression&) = delete;
  CCCompression& operator=(const CCCompression&) = delete;

  virtual const char* GetName() const = 0;
  // Stores a new object of the same method, with reference count 1, through
  // `out` and returns `out`.
  virtual CCCompression** CreateNew(CCCompression** out) const = 0;
  virtual bool BeginCompress(Tracker* tracker) = 0;
  // `finish`: no more input will come; the coder flushes and ends the stream.
  virtual int CompressStep(Tracker* tracker, bool finish) = 0;
  virtual void EndCompress(Tracker* tracker) = 0;
  virtual bool BeginDecompress(Tracker* tracker) = 0;
  virtual int DecompressStep(Tracker* tracker, bool finish) = 0;
  virtual void EndDecompress(Tracker* tracker) = 0;

  // Decompresses `length` bytes at `data` in one go: the bytes produced, or
  // an empty string on failure or cancellation (see GetState()). Output that
  // would grow past the output limit is a data error.
  CCString Decompress(const void* data, uint32_t length);
  // The same decoding, handed to `sink` step by step through one working
  // buffer of kStreamBufferSize bytes, reused for every step, so the output
  // is never held whole. True when the stream ended well (state 0); false
  // on bad data, output over the limit, a refusing sink or cancellation
  // (see GetState()), after the sink may have taken part of the output.
  bool DecompressTo(const void* data, uint32_t length, DecompressionSink& sink);
  static constexpr uint32_t kStreamBufferSize = 262144;
  // Where the decoding loop writes (defined in cc_compression.cpp).
  class Output;

  Tracker* GetTracker() const { return tracker_; }
  int GetState() const { return state_; }
  // The most bytes Decompress may produce (no limit by default). The result
  // never grows past it, and a coder needs no window larger than it.
  void SetOutputLimit(uint64_t limit) { output_limit_ = limit; }
  uint64_t GetOutputLimit() const { return output_limit_; }
  uint32_t GetChecksum() const { return checksum_; }
  // Not owned; null for none.
  void SetListener(CompressionListener* listener) { listener_ = listener; }
  // When set, Decompress keeps a CRC-32 of its output and stores it here.
  void SetChecksumDestination(uint32_t* destination) { checksum_destination_ = destination; }
  // Points the cancel flag at a caller's flag (null: back to the own one).
  // The flag is read between steps, so another thread may set it.
  void SetCancelFlag(bool* flag) { cancel_flag_ = flag ? flag : &own_cancel_flag_; }
  // Sets the flag the cancel pointer points at.
  void Cancel() { *cancel_flag_ = true; }

 protected:
  explicit CCCompression(Tracker* tracker) : tracker_(tracker) {}

 private:
  // The decoding loop of both forms: `output` says where each step writes
  // and takes what it wrote. Sets the state; answers the last step result.
  int Drive(const void* data, uint32_t length, Output& output);

  Tracker* tracker_;
  CompressionListener* listener_ = nullptr;
  uint32_t checksum_ = 0;
  uint32_t* checksum_destination_ = nullptr;
  bool* cancel_flag_ = &own_cancel_flag_;
  bool own_cancel_flag_ = false;
  int state_ = kStateDone;
  uint64_t output_limit_ = UINT64_MAX;
};

// CCCompression::Decompress of the whole input (an empty input passes a
// zero length).
CCString DecompressString(const CCString& input, CCCompression& compression);
