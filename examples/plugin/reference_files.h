/*
 * The reference plug-in's work on the file system, with one form per system:
 * reference_files_posix.c and reference_files_win32.c (the build compiles
 * one of them). The manifest logic in reference_plugin.c calls only these.
 *
 * A listed path is relative to the game folder and normalised: its parts
 * joined by '/', no "." or ".." part, no empty part. Every call walks such
 * a path from the game folder one part at a time, never follows a link (on
 * Windows: no reparse point, such as a symbolic link, a junction or a mount
 * point) and never leaves the game folder's file system.
 */
#ifndef REFERENCE_FILES_H
#define REFERENCE_FILES_H

#include <stddef.h>

/* The game folder, held open while the plug-in works in it. */
typedef struct RefGame RefGame;

/* Where a listed file stands in the game folder. */
typedef enum {
  REF_FILE_PRESENT, /* a regular file */
  REF_FILE_MISSING, /* it, or a folder on its way, does not exist */
  REF_FILE_REFUSED, /* a link, another file system, a file used as a
                       folder or not a regular file on the way */
  REF_FILE_BROKEN,  /* it could not be looked at */
} RefLookup;

/* Opens the folder named by the game argument (UTF-8, "/" or "\\", may end
 * with a separator). Null when it does not exist or cannot be opened. */
RefGame* RefOpenGame(const char* game);

/* Closes the folder; with `remove_if_empty`, then removes the game folder
 * itself when nothing is left in it (fails, harmlessly, otherwise). */
void RefCloseGame(RefGame* game, int remove_if_empty);

/* Reads the manifest (REF_MANIFEST_NAME in the game folder) whole into a
 * NUL-terminated buffer the caller frees. REF_OK; REF_ERR_NO_MANIFEST when
 * there is none; REF_ERR_BAD_MANIFEST when it is a link, not a regular file,
 * larger than `limit` bytes or cannot be read. */
int RefReadManifest(const RefGame* game, size_t limit, char** text, size_t* size);

/* Looks at a listed file without changing anything. */
RefLookup RefFindFile(const RefGame* game, const char* path);

/* Removes a listed file: the name itself, never what a link points to.
 * REF_OK when it is gone (or already was); REF_ERR_REFUSED when it stands
 * where it may not be touched; REF_ERR_REMOVE_FAILED otherwise. */
int RefRemoveFile(const RefGame* game, const char* path);

/* 1 when the listed file is a regular file that can be read to its end. */
int RefReadFile(const RefGame* game, const char* path);

/* Removes the folders on the way to a listed file that are now empty,
 * deepest first, and stops at the first that is not. 1 when every one of
 * them went (the path leads straight up to the game folder). */
int RefRemoveEmptyFolders(const RefGame* game, const char* path);

#endif /* REFERENCE_FILES_H */
