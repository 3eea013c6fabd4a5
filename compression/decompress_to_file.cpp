/*
 * Decodes a payload into a file through a sink that forwards each step's bytes, then judges the
 * outcome from the file's write status and the decoder's answer.
 */
#include "compression/decompress_to_file.h"

#include "common/file.h"
#include "common/path_util.h"

namespace {

class FileSink : public DecompressionSink {
 public:
  explicit FileSink(cc::File& file) : file_(file) {}
  bool Write(const uint8_t* bytes, size_t count) override {
    file_.Write(bytes, count);
    return !file_.WriteFailed();
  }

 private:
  cc::File& file_;
};

}  // namespace

UnpackResult DecompressToFile(const CCString& input, CCCompression& compression, const CCString& path) {
  cc::File file;
  if (!file.Open(path, cc::File::kWrite, /*clear_attributes_and_retry=*/true,
                 /*create_folder_and_retry=*/true))
    return UnpackResult::kOpenFailed;
  FileSink sink(file);
  const bool decoded =
      compression.DecompressTo(input.GetText(), static_cast<uint32_t>(input.GetLength()), sink);
  file.Close();
  UnpackResult result = UnpackResult::kWritten;
  // Tested before decoded: a refused write also makes DecompressTo return false, so the other
  // order would report a full disk as kBadData.
  if (file.WriteFailed())
    result = UnpackResult::kWriteFailed;
  else if (!decoded)
    result = UnpackResult::kBadData;
  // Reached only once the file is closed; a failed open returned earlier and removes nothing.
  if (result != UnpackResult::kWritten) PathUtil::RemoveFile(path, /*clear_first=*/true);
  return result;
}
