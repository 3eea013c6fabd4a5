#pragma once
// Per-user folders and the temporary folder.
//
// On POSIX: LocalAppDataLow is $XDG_DATA_HOME (default $HOME/.local/share);
// the roaming AppData folder is $XDG_CONFIG_HOME (default $HOME/.config); the
// temporary folder is $TMPDIR when set and not empty, else "/tmp/", always
// ending in "/".
// On Windows they are the shell's folders and GetTempPathW's, ending in "\\".

#include <cstdint>
#include <string>

namespace platform::known_folders {

// A folder id in the system's GUID layout.
struct FolderId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// {A520A1A4-1780-4FF6-BD18-167343C5AF16}
inline constexpr FolderId kLocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

inline constexpr uint32_t kFlagNoAlias = 0x1000;
inline constexpr int kFolderAppData = 0x1A;  // the roaming AppData folder
inline constexpr int kFolderPathCapacity = 260;

// The shape of the "SHGetKnownFolderPath" export: 0 on success, with `path`
// set to a UTF-16 text freed by platform::library::FreeTaskMemory.
using GetKnownFolderPathFunction = int32_t (*)(const FolderId* id, uint32_t flags, void* token,
                                               char16_t** path);

// The built-in export itself.
int32_t GetKnownFolderPath(const FolderId* id, uint32_t flags, void* token, char16_t** path);

// Fills `buffer` (kFolderPathCapacity units) with the folder's UTF-16 path;
// 0 on success.
int32_t GetFolderPath(int folder, char16_t* buffer);

// The temporary folder as the system reports it (UTF-8, ends with a
// separator); "" when it cannot be told.
std::string GetTempPath();

}  // namespace platform::known_folders
