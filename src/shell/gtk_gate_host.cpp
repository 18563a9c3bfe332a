/*
 * Answers the runtime gate with WebKitGTK's version and with GTK message boxes. RuntimeReady
 * compares the version with the minimum and gives back a text for either outcome. MessageBox
 * blocks until the user responds, then translates the response into the numbers the gate expects.
 */
#include "shell/gtk_gate_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

namespace mv::shell {

using webview2::BoxReply;
using webview2::BoxStyle;
using webview2::Probe;

Probe GtkGateHost::RuntimeReady() {
  // These functions report the library loaded at run time, which can differ from the headers used
  // for the build.
  const std::string version = fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                          webkit_get_micro_version());
  if (!webview2::versionAtLeast(version, kMinimumWebKitVersion))
    return {false, fmt::format("WebKitGTK: version {}", version)};
  return {true, fmt::format("WebKitGTK {}", version)};
}

BoxReply GtkGateHost::MessageBox(std::string_view title, std::string_view text, BoxStyle style) {
  // GTK cannot create a dialog without a display, so the reply carries answer 0 and a reason.
  if (!gdk_display_get_default()) return {0, "no display"};
  GtkMessageType type = GTK_MESSAGE_ERROR;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  switch (style) {
    case BoxStyle::InstallQuestion: type = GTK_MESSAGE_QUESTION, buttons = GTK_BUTTONS_YES_NO; break;
    case BoxStyle::RetryQuestion: type = GTK_MESSAGE_WARNING, buttons = GTK_BUTTONS_YES_NO; break;
    case BoxStyle::Error: type = GTK_MESSAGE_ERROR; break;
    case BoxStyle::Notice: type = GTK_MESSAGE_INFO; break;
  }
  const std::string message(text);
  // The text goes in through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
  const std::string caption(title);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The answers of the Windows boxes: IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7.
  switch (response) {
    case GTK_RESPONSE_YES: return {webview2::kAnswerYes, ""};
    case GTK_RESPONSE_NO: return {7, ""};
    case GTK_RESPONSE_OK: return {1, ""};
    // Closing the box by other means, such as Escape, counts as cancel.
    default: return {2, ""};
  }
}

}  // namespace mv::shell
