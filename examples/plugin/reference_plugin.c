/*
 * The reference plug-in: a safe, working npvtxact.dll for the uninstaller
 * and updater on POSIX systems.
 *
 * The game folder holds a manifest (REF_MANIFEST_NAME) listing the game's
 * files. Uninstall removes exactly those files, then the folders they leave
 * empty, and nothing else; update checks that every listed file is there and
 * readable. Both report progress per file and stop when the callback answers
 * cancel. See README.md for the manifest format and the result codes.
 *
 * Safety: every path is taken relative to the game folder and walked one
 * part at a time with openat(O_NOFOLLOW), so no symbolic link is followed
 * and nothing outside the folder (or on another file system mounted inside
 * it) can be reached, even if the folder changes while we work. Every entry
 * is checked before the first file is touched.
 *
 * Plain C with no unique symbols, so dlclose really unloads it.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
  int folder;      /* the game folder, open */
  dev_t device;    /* its file system; entries must stay on it */
  char* game_path; /* the game folder's path without trailing separators */
  Entry* entries;
  size_t count;
  char product[kMaxProductBytes + 1];
} Manifest;

static void FreeManifest(Manifest* manifest) {
  for (size_t i = 0; i < manifest->count; ++i) free(manifest->entries[i].path);
  free(manifest->entries);
  free(manifest->game_path);
  if (manifest->folder >= 0) close(manifest->folder);
  memset(manifest, 0, sizeof *manifest);
  manifest->folder = -1;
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

/* Reads a whole file open as `fd` into a NUL-terminated buffer. */
static int ReadAll(int fd, char** text, size_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxManifestBytes)
    return REF_ERR_BAD_MANIFEST;
  char* buffer = malloc((size_t)info.st_size + 1);
  if (!buffer) return REF_ERR_BAD_MANIFEST;
  size_t used = 0;
  for (;;) {
    if (used == (size_t)info.st_size) {
      /* The file may have grown since fstat: one more byte tells. */
      char extra;
      ssize_t n = read(fd, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 0) {
        free(buffer);
        return REF_ERR_BAD_MANIFEST;
      }
      break;
    }
    ssize_t n = read(fd, buffer + used, (size_t)info.st_size - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(buffer);
      return REF_ERR_BAD_MANIFEST;
    }
    if (n == 0) break;
    used += (size_t)n;
  }
  buffer[used] = '\0';
  *text = buffer;
  *size = used;
  return REF_OK;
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
  manifest->folder = -1;
  if (!game || !*game) return REF_ERR_NO_MANIFEST;
  size_t length = strlen(game);
  while (length > 1 && (game[length - 1] == '/' || game[length - 1] == '\\')) --length;
  manifest->game_path = malloc(length + 1);
  if (!manifest->game_path) return REF_ERR_NO_MANIFEST;
  memcpy(manifest->game_path, game, length);
  manifest->game_path[length] = '\0';

  manifest->folder = open(manifest->game_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (manifest->folder < 0) return REF_ERR_NO_MANIFEST;
  struct stat info;
  if (fstat(manifest->folder, &info) != 0) return REF_ERR_NO_MANIFEST;
  manifest->device = info.st_dev;

  int fd = openat(manifest->folder, REF_MANIFEST_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? REF_ERR_NO_MANIFEST : REF_ERR_BAD_MANIFEST;
  char* text = NULL;
  size_t size = 0;
  int status = ReadAll(fd, &text, &size);
  close(fd);
  if (status != REF_OK) return status;
  status = ParseManifest(text, size, manifest);
  free(text);
  return status;
}

/* Where an entry stands in the folder. */
typedef enum {
  kPresent, /* a regular file; `parent` is open and `name` points at its last part */
  kMissing, /* it, or a folder on its way, does not exist */
  kRefused, /* a symbolic link, another file system or not a regular file on the way */
  kBroken,  /* it could not be looked at */
} Lookup;

/* Copies the path part from `part` up to the '/' at `end` into `buffer`
 * (kMaxLineBytes + 1 bytes), so that it can be named on its own. */
static void CopyPart(char* buffer, const char* part, const char* end) {
  size_t n = (size_t)(end - part);
  memcpy(buffer, part, n);
  buffer[n] = '\0';
}

/* Walks `path` from the game folder one part at a time, never following a
 * link. On kPresent the caller closes *parent. */
static Lookup FindEntry(const Manifest* manifest, const char* path, int* parent, const char** name) {
  int folder = dup(manifest->folder);
  if (folder < 0) return kBroken;
  const char* part = path;
  for (const char* slash; (slash = strchr(part, '/')) != NULL; part = slash + 1) {
    char component[kMaxLineBytes + 1];
    CopyPart(component, part, slash);
    int next = openat(folder, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    close(folder);
    if (next < 0) {
      if (error == ENOENT) return kMissing;
      if (error == ELOOP || error == ENOTDIR) return kRefused;
      return kBroken;
    }
    struct stat info;
    if (fstat(next, &info) != 0 || info.st_dev != manifest->device) {
      close(next);
      return kRefused;
    }
    folder = next;
  }
  struct stat info;
  if (fstatat(folder, part, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    int error = errno;
    close(folder);
    return error == ENOENT ? kMissing : kBroken;
  }
  if (!S_ISREG(info.st_mode) || info.st_dev != manifest->device) {
    close(folder);
    return kRefused;
  }
  *parent = folder;
  *name = part;
  return kPresent;
}

/* Every entry is looked at before anything changes; one refused entry
 * refuses the whole manifest. */
static int CheckEntries(const Manifest* manifest) {
  for (size_t i = 0; i < manifest->count; ++i) {
    int parent = -1;
    const char* name = NULL;
    Lookup found = FindEntry(manifest, manifest->entries[i].path, &parent, &name);
    if (found == kPresent) close(parent);
    if (found == kRefused) return REF_ERR_REFUSED;
  }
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

/* Removes the folders on the way to `path` that are now empty, deepest
 * first; stops at the first that is not (rmdir only removes empty ones). */
static int RemoveEmptyParents(const Manifest* manifest, const char* path) {
  /* Open the chain of folders, without following links. */
  int chain[64];
  const char* names[64];
  size_t depth = 0;
  chain[0] = dup(manifest->folder);
  if (chain[0] < 0) return 0;
  const char* part = path;
  for (const char* slash; (slash = strchr(part, '/')) != NULL && depth + 1 < 64; part = slash + 1) {
    char component[kMaxLineBytes + 1];
    CopyPart(component, part, slash);
    int next = openat(chain[depth], component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    names[depth] = part;
    chain[++depth] = next;
  }
  int reached_top = 1;
  for (size_t level = depth; level > 0; --level) {
    close(chain[level]);
    char component[kMaxLineBytes + 1];
    CopyPart(component, names[level - 1], strchr(names[level - 1], '/'));
    if (reached_top && unlinkat(chain[level - 1], component, AT_REMOVEDIR) != 0) reached_top = 0;
  }
  close(chain[0]);
  return reached_top;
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
    int parent = -1;
    const char* name = NULL;
    Lookup found = FindEntry(&manifest, manifest.entries[i].path, &parent, &name);
    if (found == kPresent) {
      /* unlinkat removes the name itself, never what a link points to. */
      if (unlinkat(parent, name, 0) != 0 && errno != ENOENT) result = REF_ERR_REMOVE_FAILED;
      close(parent);
    } else if (found == kRefused) {
      result = REF_ERR_REFUSED; /* changed since the check: left alone */
    } else if (found == kBroken) {
      result = REF_ERR_REMOVE_FAILED;
    }
    if (Report(progress, user, i + 1, total) == PLG_PROGRESS_CANCEL) {
      FreeManifest(&manifest);
      return REF_ERR_CANCELLED;
    }
  }

  /* Then the folders left empty, up to the game folder itself. */
  int all_reached_top = manifest.count > 0;
  for (size_t i = manifest.count; i > 0; --i)
    if (!RemoveEmptyParents(&manifest, manifest.entries[i - 1].path)) all_reached_top = 0;
  if (all_reached_top && result == REF_OK) {
    close(manifest.folder);
    manifest.folder = -1;
    rmdir(manifest.game_path); /* fails, harmlessly, when anything is left */
  }
  FreeManifest(&manifest);
  return result;
}

/* Reads a listed file to its end: it exists, is a regular file and can be
 * read. */
static int CheckReadable(const Manifest* manifest, const char* path) {
  int parent = -1;
  const char* name = NULL;
  if (FindEntry(manifest, path, &parent, &name) != kPresent) return 0;
  int fd = openat(parent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  close(parent);
  if (fd < 0) return 0;
  struct stat info;
  int ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[65536];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = 0;
    if (n <= 0) break;
  }
  close(fd);
  return ok;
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
    if (!CheckReadable(&manifest, manifest.entries[i].path)) result = REF_ERR_CHECK_FAILED;
    if (Report(progress, user, i + 1, total) == PLG_PROGRESS_CANCEL) {
      result = REF_ERR_CANCELLED;
      break;
    }
  }
  FreeManifest(&manifest);
  return result;
}
