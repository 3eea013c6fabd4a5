/*
 * The reference plug-in: a safe, working npvtxact.dll for the uninstaller
 * and updater, on POSIX systems and on Windows.
 *
 * The game folder holds a manifest (REF_MANIFEST_NAME) listing the game's
 * files. Uninstall removes exactly those files, then the folders they leave
 * empty, and nothing else; update checks that every listed file is there and
 * readable. Both report progress per file and stop when the callback answers
 * cancel. See README.md for the manifest format and the result codes.
 *
 * Safety: every path is taken relative to the game folder and walked one
 * part at a time, so no link is followed and nothing outside the folder (or
 * on another file system mounted inside it) can be reached, even if the
 * folder changes while we work (reference_files.h; one file per system does
 * the walking). Every entry is checked before the first file is touched.
 *
 * Plain C with no unique symbols, so the library really unloads.
 */
#include <stdlib.h>
#include <string.h>

#include "examples/plugin/reference_files.h"
#include "examples/plugin/reference_plugin.h"
#include "plugin/plg_api.h"

#ifndef REFERENCE_PLUGIN_VERSION
#error "REFERENCE_PLUGIN_VERSION must be set by the build"
#endif

enum {
  kMaxManifestBytes = 1024 * 1024,
  kMaxLineBytes = 4095,
  kMaxProductBytes = 255,
};

typedef struct {
  char* path;      /* normalised: parts joined by '/', no ".", no empty part */
  int is_manifest; /* the manifest itself: handled last */
} Entry;

typedef struct {
  RefGame* game; /* the game folder, open */
  Entry* entries;
  size_t count;
  char product[kMaxProductBytes + 1];
} Manifest;

static void FreeManifest(Manifest* manifest) {
  for (size_t i = 0; i < manifest->count; ++i) free(manifest->entries[i].path);
  free(manifest->entries);
  RefCloseGame(manifest->game, 0);
  memset(manifest, 0, sizeof *manifest);
}

/* Normalises one manifest entry into `out` (at least strlen(line) + 1
 * bytes): both '/' and '\\' separate parts, "." parts and repeated
 * separators are dropped. Returns 0, or REF_ERR_REFUSED for an absolute
 * path, a drive letter, a ".." part or an entry with no part at all. */
static int NormaliseEntry(const char* line, char* out) {
  size_t length = strlen(line);
  if (line[0] == '/' || line[0] == '\\') return REF_ERR_REFUSED;
  if (length >= 2 && line[1] == ':') return REF_ERR_REFUSED; /* "C:..." */
  size_t written = 0;
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && line[i] != '/' && line[i] != '\\') continue;
    size_t part = i - start;
    if (part == 2 && line[start] == '.' && line[start + 1] == '.') return REF_ERR_REFUSED;
    if (part > 0 && !(part == 1 && line[start] == '.')) {
      if (written > 0) out[written++] = '/';
      memcpy(out + written, line + start, part);
      written += part;
    }
    start = i + 1;
  }
  out[written] = '\0';
  return written == 0 ? REF_ERR_REFUSED : REF_OK;
}

/* Keeps at most `limit` bytes of UTF-8 text, cutting between characters. */
static void CopyUtf8(char* out, const char* text, size_t limit) {
  size_t n = strlen(text);
  if (n > limit) {
    n = limit;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
  }
  memcpy(out, text, n);
  out[n] = '\0';
}

/* Parses the manifest text: comments, the product line and the entries. */
static int ParseManifest(char* text, size_t size, Manifest* manifest) {
  if (memchr(text, '\0', size)) return REF_ERR_BAD_MANIFEST;
  size_t capacity = 0;
  char* line = text;
  while (line < text + size) {
    char* end = strchr(line, '\n');
    char* next = end ? end + 1 : text + size;
    if (end) *end = '\0';
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (length > kMaxLineBytes) return REF_ERR_BAD_MANIFEST;
    if (length == 0 || line[0] == '#') {
      /* blank line or comment */
    } else if (strncmp(line, "product=", 8) == 0) {
      CopyUtf8(manifest->product, line + 8, kMaxProductBytes);
    } else {
      char* path = malloc(length + 1);
      if (!path) return REF_ERR_BAD_MANIFEST;
      int status = NormaliseEntry(line, path);
      if (status != REF_OK) {
        free(path);
        return status;
      }
      if (manifest->count == capacity) {
        size_t grown = capacity ? capacity * 2 : 16;
        Entry* entries = realloc(manifest->entries, grown * sizeof *entries);
        if (!entries) {
          free(path);
          return REF_ERR_BAD_MANIFEST;
        }
        manifest->entries = entries;
        capacity = grown;
      }
      manifest->entries[manifest->count].path = path;
      manifest->entries[manifest->count].is_manifest = strcmp(path, REF_MANIFEST_NAME) == 0;
      manifest->count++;
    }
    line = next;
  }
  return REF_OK;
}

/* Opens the game folder and reads its manifest. The game argument is the
 * folder's path and may end with a separator. */
static int LoadManifest(const char* game, Manifest* manifest) {
  memset(manifest, 0, sizeof *manifest);
  if (!game || !*game) return REF_ERR_NO_MANIFEST;
  manifest->game = RefOpenGame(game);
  if (!manifest->game) return REF_ERR_NO_MANIFEST;
  char* text = NULL;
  size_t size = 0;
  int status = RefReadManifest(manifest->game, kMaxManifestBytes, &text, &size);
  if (status != REF_OK) return status;
  status = ParseManifest(text, size, manifest);
  free(text);
  return status;
}

/* Every entry is looked at before anything changes; one refused entry
 * refuses the whole manifest. */
static int CheckEntries(const Manifest* manifest) {
  for (size_t i = 0; i < manifest->count; ++i)
    if (RefFindFile(manifest->game, manifest->entries[i].path) == REF_FILE_REFUSED) return REF_ERR_REFUSED;
  return REF_OK;
}

/* The manifest itself goes last, so that a cancelled or failed uninstall
 * can be run again. */
static void ManifestLast(Manifest* manifest) {
  size_t kept = 0;
  Entry* sorted = manifest->entries;
  for (size_t i = 0; i < manifest->count; ++i)
    if (!sorted[i].is_manifest) {
      Entry entry = sorted[i];
      memmove(sorted + kept + 1, sorted + kept, (i - kept) * sizeof *sorted);
      sorted[kept++] = entry;
    }
}

/* Loads the manifest and checks every entry; on failure the manifest is
 * already freed. */
static int LoadCheckedManifest(const char* game, Manifest* manifest) {
  int status = LoadManifest(game, manifest);
  if (status == REF_OK) status = CheckEntries(manifest);
  if (status != REF_OK) FreeManifest(manifest);
  return status;
}

static int Report(PLG_ProgressCallback progress, void* user, uint64_t done, uint64_t total) {
  return progress ? progress(done, total, 0, 0, user) : PLG_PROGRESS_CONTINUE;
}

PLG_EXPORT int PLG_Version(void) { return REFERENCE_PLUGIN_VERSION; }

PLG_EXPORT int PLG_GetProductName(const char* game, char* buffer, int buffer_size) {
  if (!buffer || buffer_size < 2) return 0;
  Manifest manifest;
  int status = LoadManifest(game, &manifest);
  int result = 0;
  if (status == REF_OK && manifest.product[0]) {
    size_t limit = (size_t)buffer_size - 1;
    CopyUtf8(buffer, manifest.product, limit < kMaxProductBytes ? limit : kMaxProductBytes);
    result = (int)strlen(buffer);
  }
  FreeManifest(&manifest);
  return result;
}

PLG_EXPORT int PLG_Uninstall2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
                              int reserved) {
  (void)caller;
  (void)reserved;
  Manifest manifest;
  int status = LoadCheckedManifest(game, &manifest);
  if (status != REF_OK) return status;
  ManifestLast(&manifest);

  int result = REF_OK;
  uint64_t total = manifest.count;
  for (size_t i = 0; i < manifest.count; ++i) {
    /* A refusal now means it changed since the check: it is left alone. */
    int removed = RefRemoveFile(manifest.game, manifest.entries[i].path);
    if (removed != REF_OK) result = removed;
    if (Report(progress, user, i + 1, total) == PLG_PROGRESS_CANCEL) {
      FreeManifest(&manifest);
      return REF_ERR_CANCELLED;
    }
  }

  /* Then the folders left empty, up to the game folder itself. */
  int all_reached_top = manifest.count > 0;
  for (size_t i = manifest.count; i > 0; --i)
    if (!RefRemoveEmptyFolders(manifest.game, manifest.entries[i - 1].path)) all_reached_top = 0;
  if (all_reached_top && result == REF_OK) {
    RefCloseGame(manifest.game, 1); /* fails, harmlessly, when anything is left */
    manifest.game = NULL;
  }
  FreeManifest(&manifest);
  return result;
}

PLG_EXPORT int PLG_Update2(const char* game, const char* caller, PLG_ProgressCallback progress, void* user,
                           int reserved) {
  (void)caller;
  (void)reserved;
  Manifest manifest;
  int status = LoadCheckedManifest(game, &manifest);
  if (status != REF_OK) return status;
  int result = REF_OK;
  uint64_t total = manifest.count;
  for (size_t i = 0; i < manifest.count; ++i) {
    if (!RefReadFile(manifest.game, manifest.entries[i].path)) result = REF_ERR_CHECK_FAILED;
    if (Report(progress, user, i + 1, total) == PLG_PROGRESS_CANCEL) {
      result = REF_ERR_CANCELLED;
      break;
    }
  }
  FreeManifest(&manifest);
  return result;
}
