/*
 * The plug-in interface: what the uninstaller and updater call in the
 * plug-in library npvtxact.dll. A plug-in author includes this header and
 * exports these functions with C linkage.
 *
 * Only four functions are called:
 *   PLG_Version         the plug-in's version (84 and above; 143 and above
 *                       take the game folder itself, 84 to 142 the text of
 *                       the folder's "Uninstaller.ini")
 *   PLG_GetProductName  fills `buffer` (256 bytes) with the product name
 *                       and returns a value from 1 to 255; 0 (or 256 and
 *                       above) means "no name": the game argument is shown
 *   PLG_Uninstall2      removes the game; 0 is success, any other value is
 *   PLG_Update2         shown as the error code and becomes the exit code
 *
 * The caller name is "Uninstaller.exe" or "Updater.exe". The progress
 * callback must be called on the thread that made the call; it returns
 * PLG_PROGRESS_CANCEL when the user asked to cancel, PLG_PROGRESS_CONTINUE
 * otherwise.
 */
#ifndef PLG_API_H
#define PLG_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PLG_EXPORT __declspec(dllexport)
#else
#define PLG_EXPORT __attribute__((visibility("default")))
#endif

#define PLG_PROGRESS_CONTINUE 0
#define PLG_PROGRESS_CANCEL 2

/* On a 32-bit platform the callback receives nine 32-bit words: done and
 * total as two 64-bit values (low word first), four words not read, and the
 * user data. On a 64-bit platform they become these five arguments. */
typedef int (*PLG_ProgressCallback)(uint64_t done, uint64_t total, uint64_t reserved1, uint64_t reserved2,
                                    void* user);

typedef int (*PLG_VersionFunction)(void);
typedef int (*PLG_GetProductNameFunction)(const char* game, char* buffer, int buffer_size);
typedef int (*PLG_ActionFunction)(const char* game, const char* caller, PLG_ProgressCallback progress,
                                  void* user, int reserved);

PLG_EXPORT int PLG_Version(void);
PLG_EXPORT int PLG_GetProductName(const char* game, char* buffer, int buffer_size);
PLG_EXPORT int PLG_Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
                              int reserved);
PLG_EXPORT int PLG_Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
                           int reserved);

#ifdef __cplusplus
}
#endif

#endif /* PLG_API_H */
