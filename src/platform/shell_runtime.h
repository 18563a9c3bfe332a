#pragma once
// Task-level handles of the desktop shell that the service drives: the application (events,
// dialogs, quitting), the main window and the tray icon. Each host implements them; the web
// host attaches stand-ins whose dialogs answer "应用未就绪".
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv::platform {

struct FileFilter {
  std::string displayName;  // "JSON (*.json)"
  std::string pattern;      // "*.json"
};

struct OpenFileOptions {
  std::string title;
  std::vector<FileFilter> filters;
};

struct ChooseFolderOptions {
  std::string title;
  std::string defaultDirectory;  // may be empty
};

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  //! Delivers a named event with one data value to the page. Never calls back into the service.
  virtual void Emit(std::string_view event, const nlohmann::json& data) = 0;
  //! Destroys the application on the UI thread and waits for that step to finish; the run
  //! loop then returns.
  virtual void QuitOnUiThread() = 0;
  //! Native open-file dialog; an empty string when the user cancels.
  virtual Result<std::string> OpenFileDialog(const OpenFileOptions& options) = 0;
  //! Native choose-folder dialog; an empty string when the user cancels.
  virtual Result<std::string> ChooseFolderDialog(const ChooseFolderOptions& options) = 0;
};

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Focus() = 0;
  virtual void Minimise() = 0;
};

class ShellTray {
 public:
  virtual ~ShellTray() = default;
  virtual void Show() = 0;
};

}  // namespace mv::platform
