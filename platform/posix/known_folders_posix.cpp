/*
 * Works out per-user folders from environment variables, read afresh on each call. The two
 * shell-style functions return UTF-16 and a status code, one in memory it allocates and the other
 * in the caller's buffer, while the temporary folder comes back as UTF-8.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace platform::known_folders {
namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070002u);
constexpr int32_t kTooLong = static_cast<int32_t>(0x8007007Au);  // buffer too small

bool SameId(const FolderId& a, const FolderId& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// An XDG folder: the variable when it holds an absolute path, else the
// default below $HOME; "" when neither is known.
std::string XdgFolder(const char* variable, const char* below_home) {
  // A relative value is ignored: "data" with HOME "/home/u" gives "/home/u/.local/share".
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + below_home;
  return std::string();
}

}  // namespace

int32_t GetKnownFolderPath(const FolderId* id, uint32_t /*flags*/, void* /*token*/, char16_t** path) {
  if (!id || !path) return kInvalidArgument;
  *path = nullptr;
  if (!SameId(*id, kLocalAppDataLow)) return kInvalidArgument;
  std::string folder = XdgFolder("XDG_DATA_HOME", "/.local/share");
  if (folder.empty()) return kNotFound;
  std::u16string wide = Utf8ToUtf16(folder);
  // Sizes count UTF-16 units plus the terminator: "/home/u" needs 8 units, 16 bytes. The caller
  // owns the block.
  auto* copy = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  if (!copy) return static_cast<int32_t>(0x8007000Eu);  // out of memory
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *path = copy;
  return 0;
}

int32_t GetFolderPath(int folder, char16_t* buffer) {
  if (!buffer) return kInvalidArgument;
  // Set first, so every later failure leaves an empty text.
  buffer[0] = u'\0';
  if (folder != kFolderAppData) return kInvalidArgument;
  std::string path = XdgFolder("XDG_CONFIG_HOME", "/.config");
  if (path.empty()) return kNotFound;
  std::u16string wide = Utf8ToUtf16(path);
  // The terminator needs a unit too, so 259 is the longest path that fits.
  if (wide.size() >= static_cast<size_t>(kFolderPathCapacity)) return kTooLong;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return 0;
}

std::string GetTempPath() {
  const char* variable = std::getenv("TMPDIR");
  std::string folder = variable && *variable ? variable : "/tmp/";
  // back() needs a non-empty text, which the "/tmp/" default ensures; "/var/tmp" becomes
  // "/var/tmp/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace platform::known_folders
