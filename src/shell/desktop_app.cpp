/*
 * Carries out the service's requests on the desktop: events, quitting and file dialogs. The
 * dialogs and the quit are handed to the UI thread and waited for, while events go straight to the
 * window, which does its own hand-over. Both dialog methods share runChooser and differ in action,
 * filters and start folder.
 */
#include "shell/desktop_app.h"

#include <gtk/gtk.h>

#include "shell/main_window.h"
#include "shell/ui_thread.h"

namespace mv::shell {

namespace {

std::string runChooser(GtkWidget* parent, const char* title, GtkFileChooserAction action,
                       const std::vector<platform::FileFilter>& filters, const std::string& startDir) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title, parent ? GTK_WINDOW(parent) : nullptr, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Limits the choice to local files, so that an accepted one has a file name to return.
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (!startDir.empty()) gtk_file_chooser_set_current_folder(fc, startDir.c_str());
  for (const auto& f : filters) {
    // A new filter has a floating reference, which the chooser takes over; it needs no unref here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.c_str());
    gtk_file_filter_add_pattern(filter, f.pattern.c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(fc)) {
      chosen = name;
      g_free(name);
    }
  }
  // A native chooser is a plain object, not a widget, so it is released by unref and not
  // destroyed.
  g_object_unref(chooser);
  return chosen;
}

}  // namespace

DesktopApp::DesktopApp(std::shared_ptr<MainWindow> window) : window_(std::move(window)) {}

void DesktopApp::Emit(std::string_view event, const nlohmann::json& data) { window_->DeliverEvent(event, data); }

void DesktopApp::QuitOnUiThread() {
  RunOnUiAndWait([window = window_] {
    window->Destroy();
    // gtk_main_quit is valid only while a main loop runs; the level is 0 before gtk_main starts.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Result<std::string> DesktopApp::OpenFileDialog(const platform::OpenFileOptions& options) {
  std::string chosen;
  // Capturing locals by reference relies on the wait: chosen must still exist when the dialog
  // ends.
  RunOnUiAndWait([&] {
    chosen = runChooser(window_->Widget(), options.title.c_str(), GTK_FILE_CHOOSER_ACTION_OPEN, options.filters, "");
  });
  // A cancelled dialog is a success with an empty string, not an error.
  return chosen;
}

Result<std::string> DesktopApp::ChooseFolderDialog(const platform::ChooseFolderOptions& options) {
  std::string chosen;
  RunOnUiAndWait([&] {
    chosen = runChooser(window_->Widget(), options.title.c_str(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {},
                        options.defaultDirectory);
  });
  return chosen;
}

}  // namespace mv::shell
