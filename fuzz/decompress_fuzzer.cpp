// Fuzz target: DecompressString with CCLZMA (its 13-byte header, liblzma's
// raw LZMA1 decoder behind it, the output collection), compared with
// liblzma's own LZMA-alone decoder as the oracle, and the streamed form
// (DecompressTo) compared with it: a good stream hands its sink the whole
// result, and a bad one fails in both forms. The first input byte
// chooses the form of the rest:
//
//   even  the rest is a stream as it arrives in a package;
//   odd   the rest is plain data, compressed by liblzma (small dictionary);
//         the stream must decode to it exactly; bits 1 to 7, when not 0,
//         name a stream byte that is flipped first (then only the oracle
//         decides).
//
// The decoder allocates the whole dictionary the header names before it
// reads any data (liblzma does, as xz does), so a header may ask for 4 GiB
// in 13 bytes. That measures the allocator, not the parser: dictionary
// sizes above kDictionaryCap are lowered to it in both decoders.

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compression/cc_compression.h"
#include "compression/cc_lzma.h"

namespace {

constexpr uint32_t kDictionaryCap = 1u << 20;

struct Outcome {
  bool ok = false;
  std::string data;
};

// The reference: the LZMA-alone decoder, with the size field read as
// "unknown" (CCLZMA ignores it), so the end-of-stream marker is required.
Outcome Reference(std::string stream) {
  Outcome outcome;
  if (stream.size() >= 13) std::memset(stream.data() + 5, 0xFF, 8);
  lzma_stream lzma = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&lzma, UINT64_MAX) != LZMA_OK) std::abort();
  lzma.next_in = reinterpret_cast<const uint8_t*>(stream.data());
  lzma.avail_in = stream.size();
  uint8_t buffer[65536];
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    lzma.next_out = buffer;
    lzma.avail_out = sizeof buffer;
    ret = lzma_code(&lzma, LZMA_FINISH);
    outcome.data.append(reinterpret_cast<char*>(buffer), sizeof buffer - lzma.avail_out);
  }
  lzma_end(&lzma);
  outcome.ok = ret == LZMA_STREAM_END;
  if (!outcome.ok) outcome.data.clear();
  return outcome;
}

std::string Compress(const uint8_t* data, size_t size) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 1)) std::abort();
  options.dict_size = 1 << 16;
  lzma_stream lzma = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&lzma, &options) != LZMA_OK) std::abort();
  std::string out(lzma_stream_buffer_bound(size) + 64, '\0');
  lzma.next_in = data;
  lzma.avail_in = size;
  lzma.next_out = reinterpret_cast<uint8_t*>(out.data());
  lzma.avail_out = out.size();
  if (lzma_code(&lzma, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
  out.resize(out.size() - lzma.avail_out);
  lzma_end(&lzma);
  return out;
}

Outcome Ours(const std::string& stream) {
  CCString input;
  input.Assign(stream.data(), static_cast<int>(stream.size()));
  CCLZMA lzma;
  CCString plain = DecompressString(input, lzma);
  Outcome outcome;
  outcome.ok = lzma.GetState() == CCCompression::kStateDone;
  if (!outcome.ok && !plain.IsEmpty()) std::abort();  // a failure gives nothing
  outcome.data.assign(plain.GetText(), static_cast<size_t>(plain.GetLength()));
  return outcome;
}

// The streamed form: the bytes the sink took, and the outcome.
class Collected : public DecompressionSink {
 public:
  bool Write(const uint8_t* bytes, size_t count) override {
    data.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  }
  std::string data;
};

Outcome Streamed(const std::string& stream) {
  CCLZMA lzma;
  Collected sink;
  Outcome outcome;
  outcome.ok = lzma.DecompressTo(stream.data(), static_cast<uint32_t>(stream.size()), sink);
  if (outcome.ok != (lzma.GetState() == CCCompression::kStateDone)) std::abort();
  outcome.data = sink.data;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const uint8_t mode = data[0];
  std::string stream;
  if (mode & 1) {
    stream = Compress(data + 1, size - 1);
  } else {
    stream.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const size_t flip = mode >> 1;
  if ((mode & 1) && flip) stream[flip % stream.size()] ^= static_cast<char>(0x5A);
  if (stream.size() >= 5) {
    uint32_t dictionary = 0;
    std::memcpy(&dictionary, stream.data() + 1, 4);  // little-endian, as on the machines this runs on
    if (dictionary > kDictionaryCap) std::memcpy(stream.data() + 1, &kDictionaryCap, 4);
  }

  Outcome ours = Ours(stream);
  Outcome reference = Reference(stream);
  if (ours.ok != reference.ok || ours.data != reference.data) std::abort();
  Outcome streamed = Streamed(stream);
  if (streamed.ok != ours.ok) std::abort();
  if (streamed.ok && streamed.data != ours.data) std::abort();
  if ((mode & 1) && !flip &&
      (!ours.ok || ours.data.size() != size - 1 || std::memcmp(ours.data.data(), data + 1, size - 1) != 0))
    std::abort();
  return 0;
}
