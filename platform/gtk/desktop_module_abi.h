#pragma once
/* The C interface between the program and its desktop front end, a module
 * it loads at run time (libveltrane-gtk.so), so that the program itself
 * never links a toolkit and still starts where there is none.
 *
 * The module exports one function, VELTRANE_DESKTOP_ENTRY. The program
 * asks it for the table of the version it was built for; a module that does
 * not serve that version answers null, and the program then uses the
 * terminal forms. A table answers with its own version and size, and every
 * entry is set.
 *
 * All texts are NUL-terminated UTF-8 (the module repairs invalid bytes;
 * they may come from a plug-in). Everything is called on the one thread that
 * called open_display; the module processes the toolkit's events only
 * inside its calls (while a message waits for its answer, and on each
 * progress call), so no second thread is needed. */

/* Compiled as C as well as C++: it keeps C's header, typedefs and (void)
 * parameter lists. */
/* NOLINTBEGIN(modernize-deprecated-headers,modernize-use-using,modernize-redundant-void-arg) */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTRANE_DESKTOP_ABI_VERSION 1u
#define VELTRANE_DESKTOP_ENTRY "VeltraneDesktopModule"

/* show_message's buttons and icon, and its answers. */
enum VeltraneMessageButtons { VELTRANE_BUTTONS_OK = 0, VELTRANE_BUTTONS_YES_NO = 1 };
enum VeltraneMessageIcon {
  VELTRANE_ICON_INFORMATION = 0,
  VELTRANE_ICON_QUESTION = 1,
  VELTRANE_ICON_ERROR = 2
};
enum VeltraneMessageAnswer { VELTRANE_ANSWER_OK = 0, VELTRANE_ANSWER_YES = 1, VELTRANE_ANSWER_NO = 2 };

typedef struct VeltraneProgressWindow VeltraneProgressWindow;

typedef struct VeltraneDesktopTable {
  uint32_t version; /* VELTRANE_DESKTOP_ABI_VERSION */
  uint32_t size;    /* sizeof (VeltraneDesktopTable) */

  /* Opens the display: 1 when windows can be shown, 0 otherwise (nothing
   * else may be called then). Asking again gives the same answer. */
  int (*open_display)(void);

  /* A modal box with no owner window; Yes/No has No as its default. Closing
   * the box answers No (OK for an OK box). */
  int (*show_message)(const char* text, const char* caption, int buttons, int icon);

  /* A progress window, built hidden; null when it cannot be made. */
  VeltraneProgressWindow* (*create_progress)(void);
  /* 164 (uninstall) and 170 (update) show a picture of the work; any other
   * id none. */
  void (*set_animation)(VeltraneProgressWindow* window, int id);
  void (*set_title)(VeltraneProgressWindow* window, const char* title);
  /* Line 1 or 2; an empty text hides the line. */
  void (*set_line)(VeltraneProgressWindow* window, int line, const char* text);
  void (*start)(VeltraneProgressWindow* window);
  /* percent 0 to 100; time_left is shown under the bar ("" for nothing). */
  void (*set_progress)(VeltraneProgressWindow* window, int percent, const char* time_left);
  /* 1 from the moment the user pressed Cancel (or closed the window) on. */
  int (*has_user_cancelled)(VeltraneProgressWindow* window);
  /* Hides the window; it can be started again. */
  void (*stop)(VeltraneProgressWindow* window);
  void (*destroy)(VeltraneProgressWindow* window);
} VeltraneDesktopTable;

typedef const VeltraneDesktopTable* (*VeltraneDesktopEntry)(uint32_t version);

#ifdef __cplusplus
}
#endif
/* NOLINTEND(modernize-deprecated-headers,modernize-use-using,modernize-redundant-void-arg) */
