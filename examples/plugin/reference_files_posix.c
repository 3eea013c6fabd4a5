/*
 * The reference plug-in's file-system work on POSIX systems.
 *
 * Every path is walked from the open game folder one part at a time with
 * openat(O_NOFOLLOW), so no symbolic link is followed and nothing outside
 * the folder (or on another file system mounted inside it) can be reached,
 * even if the folder changes while we work.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "examples/plugin/reference_files.h"
#include "examples/plugin/reference_plugin.h"

enum { kMaxPartBytes = 4095 };

struct RefGame {
  int folder;   /* the game folder, open */
  dev_t device; /* its file system; entries must stay on it */
  char* path;   /* the game folder's path without trailing separators */
};

RefGame* RefOpenGame(const char* game) {
  size_t length = strlen(game);
  while (length > 1 && (game[length - 1] == '/' || game[length - 1] == '\\')) --length;
  RefGame* opened = calloc(1, sizeof *opened);
  if (!opened) return NULL;
  opened->folder = -1;
  opened->path = malloc(length + 1);
  if (!opened->path) {
    RefCloseGame(opened, 0);
    return NULL;
  }
  memcpy(opened->path, game, length);
  opened->path[length] = '\0';
  opened->folder = open(opened->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (opened->folder < 0 || fstat(opened->folder, &info) != 0) {
    RefCloseGame(opened, 0);
    return NULL;
  }
  opened->device = info.st_dev;
  return opened;
}

void RefCloseGame(RefGame* game, int remove_if_empty) {
  if (!game) return;
  if (game->folder >= 0) close(game->folder);
  if (remove_if_empty && game->path) rmdir(game->path); /* only an empty folder goes */
  free(game->path);
  free(game);
}

/* Reads a whole file open as `fd` into a NUL-terminated buffer. */
static int ReadAll(int fd, size_t limit, char** text, size_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (unsigned long long)info.st_size > limit)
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

int RefReadManifest(const RefGame* game, size_t limit, char** text, size_t* size) {
  int fd = openat(game->folder, REF_MANIFEST_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? REF_ERR_NO_MANIFEST : REF_ERR_BAD_MANIFEST;
  int status = ReadAll(fd, limit, text, size);
  close(fd);
  return status;
}

/* Copies the path part from `part` up to the '/' at `end` into `buffer`
 * (kMaxPartBytes + 1 bytes), so that it can be named on its own. */
static void CopyPart(char* buffer, const char* part, const char* end) {
  size_t n = (size_t)(end - part);
  if (n > kMaxPartBytes) n = kMaxPartBytes; /* manifest lines are shorter */
  memcpy(buffer, part, n);
  buffer[n] = '\0';
}

/* Walks `path` from the game folder one part at a time, never following a
 * link. On REF_FILE_PRESENT the caller closes *parent; *name points at the
 * last part. */
static RefLookup FindEntry(const RefGame* game, const char* path, int* parent, const char** name) {
  int folder = dup(game->folder);
  if (folder < 0) return REF_FILE_BROKEN;
  const char* part = path;
  for (const char* slash; (slash = strchr(part, '/')) != NULL; part = slash + 1) {
    char component[kMaxPartBytes + 1];
    CopyPart(component, part, slash);
    int next = openat(folder, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    close(folder);
    if (next < 0) {
      if (error == ENOENT) return REF_FILE_MISSING;
      if (error == ELOOP || error == ENOTDIR) return REF_FILE_REFUSED;
      return REF_FILE_BROKEN;
    }
    struct stat info;
    if (fstat(next, &info) != 0 || info.st_dev != game->device) {
      close(next);
      return REF_FILE_REFUSED;
    }
    folder = next;
  }
  struct stat info;
  if (fstatat(folder, part, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    int error = errno;
    close(folder);
    return error == ENOENT ? REF_FILE_MISSING : REF_FILE_BROKEN;
  }
  if (!S_ISREG(info.st_mode) || info.st_dev != game->device) {
    close(folder);
    return REF_FILE_REFUSED;
  }
  *parent = folder;
  *name = part;
  return REF_FILE_PRESENT;
}

RefLookup RefFindFile(const RefGame* game, const char* path) {
  int parent = -1;
  const char* name = NULL;
  RefLookup found = FindEntry(game, path, &parent, &name);
  if (found == REF_FILE_PRESENT) close(parent);
  return found;
}

int RefRemoveFile(const RefGame* game, const char* path) {
  int parent = -1;
  const char* name = NULL;
  RefLookup found = FindEntry(game, path, &parent, &name);
  if (found == REF_FILE_MISSING) return REF_OK;
  if (found == REF_FILE_REFUSED) return REF_ERR_REFUSED;
  if (found == REF_FILE_BROKEN) return REF_ERR_REMOVE_FAILED;
  /* unlinkat removes the name itself, never what a link points to. */
  int status = unlinkat(parent, name, 0) == 0 || errno == ENOENT ? REF_OK : REF_ERR_REMOVE_FAILED;
  close(parent);
  return status;
}

int RefReadFile(const RefGame* game, const char* path) {
  int parent = -1;
  const char* name = NULL;
  if (FindEntry(game, path, &parent, &name) != REF_FILE_PRESENT) return 0;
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

int RefRemoveEmptyFolders(const RefGame* game, const char* path) {
  /* Open the chain of folders, without following links. */
  int chain[64];
  const char* names[64];
  size_t depth = 0;
  chain[0] = dup(game->folder);
  if (chain[0] < 0) return 0;
  const char* part = path;
  for (const char* slash; (slash = strchr(part, '/')) != NULL && depth + 1 < 64; part = slash + 1) {
    char component[kMaxPartBytes + 1];
    CopyPart(component, part, slash);
    int next = openat(chain[depth], component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    names[depth] = part;
    chain[++depth] = next;
  }
  int reached_top = 1;
  for (size_t level = depth; level > 0; --level) {
    close(chain[level]);
    char component[kMaxPartBytes + 1];
    CopyPart(component, names[level - 1], strchr(names[level - 1], '/'));
    /* rmdir only removes an empty folder */
    if (reached_top && unlinkat(chain[level - 1], component, AT_REMOVEDIR) != 0) reached_top = 0;
  }
  close(chain[0]);
  return reached_top;
}
