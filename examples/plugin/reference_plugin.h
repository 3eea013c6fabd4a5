/*
 * The reference plug-in's manifest name and result codes (README.md here
 * describes the manifest format and what each function does).
 */
#ifndef REFERENCE_PLUGIN_H
#define REFERENCE_PLUGIN_H

/* In the game folder: the files that belong to the game, one per line. */
#define REF_MANIFEST_NAME "manifest.txt"

#define REF_OK 0
/* The game folder does not exist or holds no manifest. */
#define REF_ERR_NO_MANIFEST 2
/* The manifest cannot be read, is larger than 1 MiB, has a line longer than
 * 4095 bytes, or is not a regular file (a symbolic link, a folder). */
#define REF_ERR_BAD_MANIFEST 3
/* An entry is refused: absolute, with a ".." part, through a symbolic link,
 * onto another file system, or not a regular file. Nothing is changed. */
#define REF_ERR_REFUSED 4
/* Uninstall: a listed file could not be removed (the others were). */
#define REF_ERR_REMOVE_FAILED 5
/* Update: a listed file is missing or cannot be read. */
#define REF_ERR_CHECK_FAILED 6
/* The progress callback answered cancel; the work stopped there. The same
 * value as the Windows "operation cancelled by the user" code. */
#define REF_ERR_CANCELLED 1223

#endif /* REFERENCE_PLUGIN_H */
