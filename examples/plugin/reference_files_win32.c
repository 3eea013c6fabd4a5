/*
 * The reference plug-in's file-system work on Windows.
 *
 * Manifest paths are UTF-8; here they become UTF-16 and are built from the
 * game folder one part at a time. Each part is opened with
 * FILE_FLAG_OPEN_REPARSE_POINT and looked at before the next one, on the
 * handle: a reparse point (symbolic link, junction, mount point) is
 * refused, never followed, and so is anything on another volume or whose
 * final path is not the path it was opened by. The folders on the way stay
 * open without delete sharing while we work below them, so none of them can
 * be renamed, removed or replaced by a link meanwhile. A file is removed
 * through the handle it was checked on (its delete disposition), so what
 * was checked is what goes.
 *
 * Paths are used in their "\\?\" form: no part is taken for a device (CON,
 * NUL) and no trailing dot or space is dropped. A part holding ':' would
 * name a stream of a file, not a file, and is refused. Parts are named by
 * their long names (a short "DATA~1" name is not the final path).
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "examples/plugin/reference_files.h"
#include "examples/plugin/reference_plugin.h"

struct RefGame {
  wchar_t* given; /* the game argument's "\\?\" form */
  wchar_t* path;  /* the game folder's final path: every walk starts here */
  HANDLE folder;  /* held open, without delete sharing */
  BY_HANDLE_FILE_INFORMATION identity;
};

/* What the folders on the way are held open with: listing access takes
 * part in sharing (attribute access alone does not), so without
 * FILE_SHARE_DELETE nobody else can rename or remove them. */
static const DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
static const DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
static const DWORD kFileSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/* UTF-8 to a new UTF-16 string; null for invalid UTF-8. */
static wchar_t* Widen(const char* text, size_t length) {
  if (length == 0 || length > 0x7FFFFFFF) return NULL;
  int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)length, NULL, 0);
  if (needed <= 0) return NULL;
  wchar_t* wide = malloc(((size_t)needed + 1) * sizeof *wide);
  if (!wide) return NULL;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)length, wide, needed);
  wide[needed] = L'\0';
  return wide;
}

static wchar_t* Concatenate(const wchar_t* first, const wchar_t* second, const wchar_t* third) {
  size_t length = wcslen(first) + wcslen(second) + wcslen(third);
  wchar_t* joined = malloc((length + 1) * sizeof *joined);
  if (!joined) return NULL;
  wcscpy(joined, first);
  wcscat(joined, second);
  wcscat(joined, third);
  return joined;
}

/* The game argument as an absolute "\\?\" path ("\\?\UNC\" for a network
 * path), without trailing separators unless it is a drive's root. */
static wchar_t* GivenPath(const char* game) {
  wchar_t* given = Widen(game, strlen(game));
  if (!given) return NULL;
  for (wchar_t* c = given; *c; ++c)
    if (*c == L'/') *c = L'\\';
  wchar_t* path = NULL;
  if (wcsncmp(given, L"\\\\?\\", 4) == 0) {
    path = given;
    given = NULL;
  } else if (wcsncmp(given, L"\\\\.\\", 4) != 0) { /* devices are no game folders */
    DWORD needed = GetFullPathNameW(given, 0, NULL, NULL);
    wchar_t* full = needed ? malloc((size_t)needed * sizeof *full) : NULL;
    if (full && GetFullPathNameW(given, needed, full, NULL) < needed) {
      path = wcsncmp(full, L"\\\\", 2) == 0 ? Concatenate(L"\\\\?\\UNC\\", full + 2, L"")
                                            : Concatenate(L"\\\\?\\", full, L"");
    }
    free(full);
  }
  free(given);
  if (!path) return NULL;
  size_t length = wcslen(path);
  while (length > 4 && path[length - 1] == L'\\' && path[length - 2] != L':') path[--length] = L'\0';
  return path;
}

/* The path the system knows an open item by ("\\?\C:\..."), or null. */
static wchar_t* FinalPath(HANDLE item) {
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD needed = GetFinalPathNameByHandleW(item, NULL, 0, flags);
  wchar_t* path = needed ? malloc((size_t)needed * sizeof *path) : NULL;
  if (path && GetFinalPathNameByHandleW(item, path, needed, flags) >= needed) {
    free(path);
    path = NULL;
  }
  return path;
}

/* `base` with one more part (UTF-8, `length` bytes) after a separator. */
static RefLookup JoinPart(const wchar_t* base, const char* part, size_t length, wchar_t** joined) {
  if (memchr(part, ':', length)) return REF_FILE_REFUSED; /* "name:stream" */
  wchar_t* wide = Widen(part, length);
  if (!wide) return REF_FILE_REFUSED; /* no file can have that name */
  size_t base_length = wcslen(base);
  *joined = Concatenate(base, base_length > 0 && base[base_length - 1] == L'\\' ? L"" : L"\\", wide);
  free(wide);
  return *joined ? REF_FILE_PRESENT : REF_FILE_BROKEN;
}

/* Opens the thing at `path` itself, never what a reparse point names. */
static HANDLE OpenItself(const wchar_t* path, DWORD access, DWORD sharing) {
  return CreateFileW(path, access, sharing, NULL, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

static RefLookup OpenFailure(void) {
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
    return REF_FILE_MISSING;
  return REF_FILE_BROKEN;
}

/* Whether an item opened by `path` may be used: no reparse point, on the
 * game's volume, known to the system by that very path, and a folder or a
 * file as asked. Wine opens what a Linux symbolic link points to, even with
 * FILE_FLAG_OPEN_REPARSE_POINT, and shows no reparse point on the handle;
 * the final path is then the target's, which refuses it. */
static RefLookup Examine(const RefGame* game, HANDLE item, const wchar_t* path, int folder,
                         BY_HANDLE_FILE_INFORMATION* info) {
  if (!GetFileInformationByHandle(item, info)) return REF_FILE_BROKEN;
  if (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return REF_FILE_REFUSED;
  if (info->dwVolumeSerialNumber != game->identity.dwVolumeSerialNumber) return REF_FILE_REFUSED;
  wchar_t* final = FinalPath(item);
  if (!final) return REF_FILE_BROKEN;
  int named = CompareStringOrdinal(final, -1, path, -1, TRUE) == CSTR_EQUAL;
  free(final);
  if (!named) return REF_FILE_REFUSED;
  int is_folder = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return is_folder == folder ? REF_FILE_PRESENT : REF_FILE_REFUSED;
}

static int SameItem(const BY_HANDLE_FILE_INFORMATION* a, const BY_HANDLE_FILE_INFORMATION* b) {
  return a->dwVolumeSerialNumber == b->dwVolumeSerialNumber && a->nFileIndexHigh == b->nFileIndexHigh &&
         a->nFileIndexLow == b->nFileIndexLow;
}

/* Marks an opened item for removal when its last handle closes; for a
 * folder that is not empty the system refuses. */
static int MarkForRemoval(HANDLE item) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

RefGame* RefOpenGame(const char* game) {
  RefGame* opened = calloc(1, sizeof *opened);
  if (!opened) return NULL;
  opened->folder = INVALID_HANDLE_VALUE;
  opened->given = GivenPath(game);
  if (opened->given) {
    /* The game folder itself may be reached through a link, as given. */
    opened->folder = CreateFileW(opened->given, kFolderAccess, kFolderSharing, NULL, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, NULL);
  }
  if (opened->folder != INVALID_HANDLE_VALUE) opened->path = FinalPath(opened->folder);
  if (!opened->path || !GetFileInformationByHandle(opened->folder, &opened->identity) ||
      !(opened->identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RefCloseGame(opened, 0);
    return NULL;
  }
  return opened;
}

void RefCloseGame(RefGame* game, int remove_if_empty) {
  if (!game) return;
  if (game->folder != INVALID_HANDLE_VALUE) CloseHandle(game->folder);
  /* Only the folder we worked in, only when it was named itself (not
   * through a link) and only when it is empty. */
  DWORD given = remove_if_empty && game->path ? GetFileAttributesW(game->given) : INVALID_FILE_ATTRIBUTES;
  if (given != INVALID_FILE_ATTRIBUTES && !(given & FILE_ATTRIBUTE_REPARSE_POINT)) {
    HANDLE folder = OpenItself(game->path, DELETE | FILE_READ_ATTRIBUTES, kFileSharing);
    if (folder != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      if (Examine(game, folder, game->path, 1, &info) == REF_FILE_PRESENT && SameItem(&info, &game->identity))
        MarkForRemoval(folder);
      CloseHandle(folder);
    }
  }
  free(game->given);
  free(game->path);
  free(game);
}

/* The folders on the way to a listed file, each held open, and the path
 * reached. */
typedef struct {
  HANDLE* held;
  size_t depth;
  wchar_t* path;
} Walk;

static void EndWalk(Walk* walk) {
  while (walk->depth > 0) CloseHandle(walk->held[--walk->depth]);
  free(walk->held);
  free(walk->path);
  memset(walk, 0, sizeof *walk);
}

/* Opens the folders on the way to `path` one part at a time, each with
 * `access` besides kFolderAccess, and leaves walk->path naming the last
 * part. On failure the folders reached so far stay held. The caller ends
 * the walk. */
static RefLookup WalkFolders(const RefGame* game, const char* path, DWORD access, Walk* walk) {
  memset(walk, 0, sizeof *walk);
  size_t parts = 1;
  for (const char* c = path; *c; ++c) parts += *c == '/';
  walk->held = malloc(parts * sizeof *walk->held);
  walk->path = Concatenate(game->path, L"", L"");
  if (!walk->held || !walk->path) return REF_FILE_BROKEN;
  const char* part = path;
  for (const char* slash; (slash = strchr(part, '/')) != NULL; part = slash + 1) {
    wchar_t* next = NULL;
    RefLookup joined = JoinPart(walk->path, part, (size_t)(slash - part), &next);
    if (joined != REF_FILE_PRESENT) return joined;
    HANDLE folder = OpenItself(next, kFolderAccess | access, kFolderSharing);
    BY_HANDLE_FILE_INFORMATION info;
    RefLookup examined =
        folder == INVALID_HANDLE_VALUE ? OpenFailure() : Examine(game, folder, next, 1, &info);
    if (examined != REF_FILE_PRESENT) {
      if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
      free(next);
      return examined;
    }
    free(walk->path);
    walk->path = next;
    walk->held[walk->depth++] = folder;
  }
  wchar_t* last = NULL;
  RefLookup joined = JoinPart(walk->path, part, strlen(part), &last);
  if (joined != REF_FILE_PRESENT) return joined;
  free(walk->path);
  walk->path = last;
  return REF_FILE_PRESENT;
}

/* Walks to a listed file and opens it with `access`. On REF_FILE_PRESENT
 * the caller closes *file and ends the walk. */
static RefLookup OpenListedFile(const RefGame* game, const char* path, DWORD access, Walk* walk, HANDLE* file,
                                BY_HANDLE_FILE_INFORMATION* info) {
  RefLookup found = WalkFolders(game, path, 0, walk);
  if (found == REF_FILE_PRESENT) {
    *file = OpenItself(walk->path, access, kFileSharing);
    if (*file == INVALID_HANDLE_VALUE) {
      found = OpenFailure();
    } else if ((found = Examine(game, *file, walk->path, 0, info)) != REF_FILE_PRESENT) {
      CloseHandle(*file);
    }
  }
  if (found != REF_FILE_PRESENT) EndWalk(walk);
  return found;
}

RefLookup RefFindFile(const RefGame* game, const char* path) {
  Walk walk;
  HANDLE file;
  BY_HANDLE_FILE_INFORMATION info;
  RefLookup found = OpenListedFile(game, path, FILE_READ_ATTRIBUTES, &walk, &file, &info);
  if (found == REF_FILE_PRESENT) {
    CloseHandle(file);
    EndWalk(&walk);
  }
  return found;
}

/* A read-only file would refuse removal; the attribute guards against
 * writing, not against removing a listed file (as on POSIX systems, where
 * the folder's permission decides). */
static int SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic;
  memset(&basic, 0, sizeof basic); /* zero times stay as they are */
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

int RefRemoveFile(const RefGame* game, const char* path) {
  Walk walk;
  HANDLE file;
  BY_HANDLE_FILE_INFORMATION info;
  RefLookup found =
      OpenListedFile(game, path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &walk, &file, &info);
  if (found == REF_FILE_MISSING) return REF_OK;
  if (found == REF_FILE_REFUSED) return REF_ERR_REFUSED;
  if (found != REF_FILE_PRESENT) return REF_ERR_REMOVE_FAILED;
  DWORD attributes = info.dwFileAttributes;
  int read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) SetAttributes(file, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
  int removed = MarkForRemoval(file);
  if (!removed && read_only) SetAttributes(file, attributes);
  CloseHandle(file);
  EndWalk(&walk);
  return removed ? REF_OK : REF_ERR_REMOVE_FAILED;
}

int RefReadFile(const RefGame* game, const char* path) {
  Walk walk;
  HANDLE file;
  BY_HANDLE_FILE_INFORMATION info;
  if (OpenListedFile(game, path, GENERIC_READ, &walk, &file, &info) != REF_FILE_PRESENT) return 0;
  char buffer[65536];
  int ok = 1;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, NULL)) ok = 0;
    if (!ok || got == 0) break;
  }
  CloseHandle(file);
  EndWalk(&walk);
  return ok;
}

int RefReadManifest(const RefGame* game, size_t limit, char** text, size_t* size) {
  wchar_t* path = NULL;
  if (JoinPart(game->path, REF_MANIFEST_NAME, strlen(REF_MANIFEST_NAME), &path) != REF_FILE_PRESENT)
    return REF_ERR_BAD_MANIFEST;
  HANDLE file = OpenItself(path, GENERIC_READ, kFileSharing);
  if (file == INVALID_HANDLE_VALUE) {
    free(path);
    return OpenFailure() == REF_FILE_MISSING ? REF_ERR_NO_MANIFEST : REF_ERR_BAD_MANIFEST;
  }
  BY_HANDLE_FILE_INFORMATION info;
  unsigned long long length = 0;
  int status = REF_ERR_BAD_MANIFEST;
  if (Examine(game, file, path, 0, &info) == REF_FILE_PRESENT) {
    length = ((unsigned long long)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    if (length <= limit) status = REF_OK;
  }
  free(path);
  char* buffer = status == REF_OK ? malloc((size_t)length + 1) : NULL;
  if (!buffer) status = REF_ERR_BAD_MANIFEST;
  size_t used = 0;
  while (status == REF_OK) {
    /* Past the size: one more byte tells whether the file grew. */
    char extra;
    char* into = used < length ? buffer + used : &extra;
    DWORD wanted = used < length ? (DWORD)(length - used) : 1;
    DWORD got = 0;
    if (!ReadFile(file, into, wanted, &got, NULL) || (used == length && got != 0))
      status = REF_ERR_BAD_MANIFEST;
    if (got == 0) break;
    used += got;
  }
  CloseHandle(file);
  if (status != REF_OK) {
    free(buffer);
    return status;
  }
  buffer[used] = '\0';
  *text = buffer;
  *size = used;
  return REF_OK;
}

int RefRemoveEmptyFolders(const RefGame* game, const char* path) {
  /* Each folder is held with delete access, so the handle that was checked
   * is the one that removes it: the deepest first, its parent once it is
   * gone. A walk that ends early (a folder already gone) holds fewer. */
  Walk walk;
  WalkFolders(game, path, DELETE, &walk);
  int reached_top = 1;
  while (walk.depth > 0) {
    HANDLE folder = walk.held[--walk.depth];
    if (reached_top && !MarkForRemoval(folder)) reached_top = 0;
    CloseHandle(folder);
  }
  EndWalk(&walk);
  return reached_top;
}
