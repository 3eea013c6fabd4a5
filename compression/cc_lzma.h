#pragma once
// CCLZMA: the LZMA method of the compression interface, in the LZMA-alone
// layout (the .lzma file format) over liblzma's raw LZMA1 coder:
//
//   byte 0      properties (pb * 5 + lp) * 9 + lc; 225 and above invalid
//   bytes 1-4   dictionary size, little-endian
//   bytes 5-12  uncompressed size, little-endian; the encoder writes all
//               0xFF (unknown), the decoder reads the field and ignores it
//   bytes 13-   LZMA data ending with the end-of-stream marker; anything
//               after the marker is ignored
//
// The 13-byte header is this class's own work; liblzma codes the data.

#include <cstdint>

#include "compression/cc_compression.h"

class CCLZMA : public CCCompression {
 public:
  static constexpr int kHeaderSize = 13;

  // Reads and writes its stream record directly.
  class MyTracker : public CCCompression::Tracker {
   public:
    MyTracker();
    void SetNextIn(const uint8_t* next) override { stream.next_in = next; }
    void SetAvailIn(uint32_t count) override { stream.avail_in = count; }
    void SetNextOut(uint8_t* next) override { stream.next_out = next; }
    void SetAvailOut(uint32_t count) override { stream.avail_out = count; }
    const uint8_t* GetNextIn() override { return stream.next_in; }
    uint8_t* GetNextOut() override { return stream.next_out; }
    uint32_t GetAvailIn() override { return stream.avail_in; }
    uint32_t GetAvailOut() override { return stream.avail_out; }
    CoderStream* GetStream() override { return &stream; }
    int32_t* GetCoderSettings() override { return settings; }

    CoderStream stream;
    int32_t settings[kSettingCount] = {};
  };

  CCLZMA();
  ~CCLZMA() override;

  const char* GetName() const override { return "LZMA"; }
  CCCompression** CreateNew(CCCompression** out) const override;
  bool BeginCompress(Tracker* tracker) override;
  int CompressStep(Tracker* tracker, bool finish) override;
  void EndCompress(Tracker* tracker) override;
  bool BeginDecompress(Tracker* tracker) override;
  int DecompressStep(Tracker* tracker, bool finish) override;
  void EndDecompress(Tracker* tracker) override;

  MyTracker& GetMyTracker() { return tracker_; }

 private:
  MyTracker tracker_;
};
