// The desktop front end: message boxes and the progress window as GTK 3
// dialogs, behind the C table of desktop_module_abi.h. The program loads
// this module at run time; nothing here runs unless open_display succeeded.
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/gtk/desktop_module_abi.h"
#include "platform/ui.h"

// Made by CreateProgress and freed by Destroy. The child widgets belong to the window's widget
// tree, so these pointers are valid only while the window exists. The signal handlers get the
// struct's address as their data, so it must not move or be freed before the window. Once
// cancelled is true it stays true, also across Stop and Start.
struct VeltraneProgressWindow {
  GtkWidget* window = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* line1 = nullptr;
  GtkWidget* line2 = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* time_left = nullptr;
  GtkWidget* cancel = nullptr;
  bool cancelled = false;
};

namespace {

// Events handled per call at most: a flood of them must not keep the
// plug-in's work from going on.
constexpr int kMaxEventsPerCall = 1000;
constexpr int kTextWidthChars = 60;
// Counts bytes, not characters, so text outside ASCII is cut after fewer characters. The ellipsis
// comes on top of it.
constexpr size_t kMaxTextBytes = 1024;

// GLib's strings must go back through g_free, not delete.
struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// Texts may hold bytes from a plug-in that are not UTF-8, which GTK refuses,
// and a product name can be the whole command line: repaired, and cut at a
// character's start to what a window can show.
GText Valid(const char* text) {
  // A null text becomes an empty one. The length is measured after the repair, because replacing
  // invalid bytes can make the text longer.
  GText valid(g_utf8_make_valid(text ? text : "", -1));
  size_t length = std::strlen(valid.get());
  if (length <= kMaxTextBytes) return valid;
  // Steps back over UTF-8 continuation bytes (10xxxxxx). If a two-byte character starts at offset
  // 1023, cut moves from 1024 to 1023 and the whole character is dropped; if offset 1024 starts a
  // character, all 1024 bytes before it stay.
  const char* cut = valid.get() + kMaxTextBytes;
  while (cut > valid.get() && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) --cut;
  GText head(g_strndup(valid.get(), static_cast<gsize>(cut - valid.get())));
  return GText(g_strconcat(head.get(), "\u2026", nullptr));
}

// Never waits: FALSE makes each iteration return at once when nothing is pending. The Cancel and
// close handlers run from inside this loop, so progress->cancelled can change during the call.
void ProcessPendingEvents() {
  for (int i = 0; i < kMaxEventsPerCall && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

GtkWidget* TextLabel(const char* text) {
  GText valid = Valid(text);
  GtkWidget* label = gtk_label_new(valid.get());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Also breaks inside a word, so a long path without spaces cannot stretch the window past the
  // width limit.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  return label;
}

// Any unknown value gets the information icon.
const char* IconName(int icon) {
  switch (icon) {
    case VELTRANE_ICON_QUESTION:
      return "dialog-question";
    case VELTRANE_ICON_ERROR:
      return "dialog-error";
    default:
      return "dialog-information";
  }
}

int OpenDisplay() {
  // -1 means not tried yet. Afterwards the 0 or 1 is kept, so a failed attempt is not repeated
  // either.
  static int opened = -1;
  if (opened < 0) {
    // The program's number and text handling stays in the C locale.
    gtk_disable_setlocale();
    // gtk_disable_setlocale works only when called before this initialisation.
    opened = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  }
  return opened;
}

int ShowMessage(const char* text, const char* caption, int buttons, int icon) {
  GText title = Valid(caption);
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title.get());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // The box has no owner window to stay in front of, so it asks the window manager to keep it
  // above the others.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(IconName(icon), GTK_ICON_SIZE_DIALOG), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), TextLabel(text), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

  // The preferred answer becomes both the default response and the focused button, so pressing
  // Enter straight away on a Yes/No box answers No.
  GtkResponseType preferred = GTK_RESPONSE_OK;
  if (buttons == VELTRANE_BUTTONS_YES_NO) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_No", GTK_RESPONSE_NO);
    preferred = GTK_RESPONSE_NO;
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), preferred);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), preferred));

  // gtk_dialog_run handles the events (on this thread) until an answer.
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // No main loop runs once this function returns, so the box's removal from the screen is handled
  // here.
  ProcessPendingEvents();
  if (buttons != VELTRANE_BUTTONS_YES_NO) return VELTRANE_ANSWER_OK;
  // Closing the box yields a response that is neither Yes nor No; testing for Yes alone turns it
  // into No.
  return response == GTK_RESPONSE_YES ? VELTRANE_ANSWER_YES : VELTRANE_ANSWER_NO;
}

// Shared by the Cancel button and the window's close button; only the first call has an effect. It
// merely records the wish, which the program picks up through HasUserCancelled.
void MarkCancelled(VeltraneProgressWindow* progress) {
  if (progress->cancelled) return;
  progress->cancelled = true;
  gtk_widget_set_sensitive(progress->cancel, FALSE);
  gtk_label_set_text(GTK_LABEL(progress->time_left), "Cancelling\u2026");
}

void OnCancelClicked(GtkButton*, gpointer data) { MarkCancelled(static_cast<VeltraneProgressWindow*>(data)); }

// Closing the window asks to cancel; the window itself stays until stop.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  MarkCancelled(static_cast<VeltraneProgressWindow*>(data));
  // TRUE stops GTK's default handler, which would destroy the window while progress still points
  // to its widgets.
  return TRUE;
}

VeltraneProgressWindow* CreateProgress() {
  // The callers come through a C interface, so running out of memory is answered with null rather
  // than an exception.
  auto* progress = new (std::nothrow) VeltraneProgressWindow;
  if (!progress) return nullptr;
  progress->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(progress->window);
  gtk_window_set_default_size(window, 460, -1);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, FALSE);
  g_signal_connect(progress->window, "delete-event", G_CALLBACK(OnDeleteEvent), progress);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(column), 12);
  gtk_container_add(GTK_CONTAINER(progress->window), column);

  GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  progress->picture = gtk_image_new();
  // Keeps gtk_widget_show_all in Start from revealing an empty picture. The two lines below get
  // the same treatment, so only SetAnimation and SetLine decide whether these widgets show.
  gtk_widget_set_no_show_all(progress->picture, TRUE);
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  progress->line1 = TextLabel("");
  progress->line2 = TextLabel("");
  gtk_widget_set_no_show_all(progress->line1, TRUE);
  gtk_widget_set_no_show_all(progress->line2, TRUE);
  gtk_box_pack_start(GTK_BOX(lines), progress->line1, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(lines), progress->line2, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(heading), progress->picture, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(heading), lines, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);

  progress->bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress->bar), TRUE);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress->bar), "0%");
  gtk_box_pack_start(GTK_BOX(column), progress->bar, FALSE, FALSE, 0);
  progress->time_left = TextLabel("");
  gtk_box_pack_start(GTK_BOX(column), progress->time_left, FALSE, FALSE, 0);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  progress->cancel = gtk_button_new_with_mnemonic("_Cancel");
  g_signal_connect(progress->cancel, "clicked", G_CALLBACK(OnCancelClicked), progress);
  gtk_container_add(GTK_CONTAINER(buttons), progress->cancel);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  return progress;
}

void SetAnimation(VeltraneProgressWindow* progress, int id) {
  const char* icon = id == platform::kUninstallAnimation ? "user-trash-full"
                     : id == platform::kUpdateAnimation  ? "system-software-update"
                                                         : nullptr;
  if (icon) gtk_image_set_from_icon_name(GTK_IMAGE(progress->picture), icon, GTK_ICON_SIZE_DIALOG);
  // For an id without a picture the earlier image stays set but is hidden.
  gtk_widget_set_visible(progress->picture, icon != nullptr);
}

void SetTitle(VeltraneProgressWindow* progress, const char* title) {
  GText valid = Valid(title);
  gtk_window_set_title(GTK_WINDOW(progress->window), valid.get());
}

void SetLine(VeltraneProgressWindow* progress, int line, const char* text) {
  // A line number other than 1 or 2 is ignored.
  GtkWidget* label = line == 1 ? progress->line1 : line == 2 ? progress->line2 : nullptr;
  if (!label) return;
  GText valid = Valid(text);
  gtk_label_set_text(GTK_LABEL(label), valid.get());
  // A null text has become "" in Valid, so it hides the line too.
  gtk_widget_set_visible(label, *valid.get() != '\0');
}

void Start(VeltraneProgressWindow* progress) {
  gtk_widget_show_all(progress->window);
  gtk_widget_grab_focus(progress->cancel);
  gtk_window_present(GTK_WINDOW(progress->window));
  // Lets the window appear now, since the caller goes on working without a main loop.
  ProcessPendingEvents();
}

void SetProgress(VeltraneProgressWindow* progress, int percent, const char* time_left) {
  // Out-of-range values are clamped: -5 shows as 0% and 250 as 100%. A value of 42 gives the bar
  // the fraction 0.42 and the text "42%".
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress->bar), percent / 100.0);
  GText text(g_strdup_printf("%d%%", percent));
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress->bar), text.get());
  // After a cancel the label keeps saying "Cancelling…" while the bar itself still moves.
  if (!progress->cancelled) {
    GText valid = Valid(time_left);
    gtk_label_set_text(GTK_LABEL(progress->time_left), valid.get());
  }
  ProcessPendingEvents();
}

int HasUserCancelled(VeltraneProgressWindow* progress) {
  // Handled before the flag is read, so a click still waiting in the queue can count in this very
  // call.
  ProcessPendingEvents();
  return progress->cancelled ? 1 : 0;
}

void Stop(VeltraneProgressWindow* progress) {
  // Hiding keeps the widgets and their contents, which is what lets Start show the window again.
  gtk_widget_hide(progress->window);
  ProcessPendingEvents();
}

void Destroy(VeltraneProgressWindow* progress) {
  if (!progress) return;
  // The window goes first and the struct last, because handlers that run until then still receive
  // the struct's address. Null is accepted, as CreateProgress can return it.
  gtk_widget_destroy(progress->window);
  ProcessPendingEvents();
  delete progress;
}

// The entries are matched by position, so their order must follow VeltraneDesktopTable. Start,
// Stop and Destroy share one signature, so swapping them would still compile. The table has static
// storage, so the pointer handed out stays valid while the module is loaded.
constexpr VeltraneDesktopTable kTable = {
    VELTRANE_DESKTOP_ABI_VERSION,
    sizeof(VeltraneDesktopTable),
    OpenDisplay,
    ShowMessage,
    CreateProgress,
    SetAnimation,
    SetTitle,
    SetLine,
    Start,
    SetProgress,
    HasUserCancelled,
    Stop,
    Destroy,
};

}  // namespace

// C linkage keeps the exported name unmangled, so that it equals the text in
// VELTRANE_DESKTOP_ENTRY by which it is looked up.
extern "C" __attribute__((visibility("default"))) const VeltraneDesktopTable* VeltraneDesktopModule(
    uint32_t version) {
  // Only an exact match is served: with version 1 built in, a request for 2 gets null.
  return version == VELTRANE_DESKTOP_ABI_VERSION ? &kTable : nullptr;
}
