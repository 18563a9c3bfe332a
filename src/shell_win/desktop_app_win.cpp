/*
 * Connects the service to the Windows shell: events are passed to the main window, while dialogs
 * and quitting run on the UI thread with the caller waiting. Both dialog calls share one routine
 * that returns the chosen path, an empty string on cancel, or an error.
 */
#include "shell_win/desktop_app_win.h"

#include <shobjidl.h>

#include <vector>

#include "platform/win/wide_text.h"
#include "shell_win/main_window_win.h"
#include "shell_win/tray_icon_win.h"
#include "shell_win/ui_thread_win.h"

namespace mv::shellwin {

using platform::win::Narrow;
using platform::win::SystemMessage;
using platform::win::Widen;

namespace {

Result<std::string> hresultError(HRESULT hr) { return Fail("对话框失败：" + SystemMessage(static_cast<unsigned long>(hr))); }

// One IFileOpenDialog, for a file or (pickFolders) a folder; "" when the user cancels.
Result<std::string> runDialog(HWND owner, const std::string& title, const std::vector<platform::FileFilter>& filters,
                              const std::string& startFolder, bool pickFolders) {
  IFileOpenDialog* dialog = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&dialog));
  if (FAILED(hr) || !dialog) return hresultError(hr);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's default options. FOS_FORCEFILESYSTEM limits the choice to items with a
  // file system path, which SIGDN_FILESYSPATH below asks for.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (pickFolders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
  dialog->SetOptions(options);
  if (!title.empty()) dialog->SetTitle(Widen(title).c_str());
  std::vector<std::wstring> texts;
  texts.reserve(filters.size() * 2);
  std::vector<COMDLG_FILTERSPEC> specs;
  for (const platform::FileFilter& f : filters) {
    texts.push_back(Widen(f.displayName));
    texts.push_back(Widen(f.pattern));
  }
  // The specs hold raw pointers into texts, so they are built once texts is complete and texts
  // must live until the dialog closes. Filter 1 uses texts[2] for its name and texts[3] for its
  // pattern.
  for (size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (!startFolder.empty()) {
    IShellItem* folder = nullptr;
    // A start folder that cannot be resolved is skipped and the dialog opens where it would by
    // default.
    if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(startFolder).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&folder))) &&
        folder) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  hr = dialog->Show(owner);
  std::string chosen;
  if (SUCCEEDED(hr)) {
    IShellItem* item = nullptr;
    // Stays null when a step below fails; CoTaskMemFree accepts null.
    PWSTR path = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item)) && item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
      chosen = Narrow(path);
    ::CoTaskMemFree(path);
    if (item) item->Release();
  }
  dialog->Release();
  // Cancelling is reported as a failed HRESULT, but it is an ordinary outcome here and falls
  // through to the empty string.
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) return hresultError(hr);
  return chosen;
}

}  // namespace

DesktopApp::DesktopApp(std::shared_ptr<MainWindow> window, std::shared_ptr<TrayIcon> tray)
    : window_(std::move(window)), tray_(std::move(tray)) {}

void DesktopApp::Emit(std::string_view event, const nlohmann::json& data) { window_->DeliverEvent(event, data); }

void DesktopApp::QuitOnUiThread() {
  // DestroyWindow works only on the thread that created the window. It sends WM_DESTROY without
  // WM_CLOSE, so the close hook is not asked, and the window procedure then posts the quit
  // message.
  RunOnUiAndWait([this] {
    if (tray_) tray_->Remove();
    // The handle is null once the window is gone, so a repeated quit leaves it alone.
    if (HWND hwnd = window_->Handle()) ::DestroyWindow(hwnd);
  });
}

Result<std::string> DesktopApp::OpenFileDialog(const platform::OpenFileOptions& options) {
  Result<std::string> chosen = std::string();
  // The lambda writes to a local through a reference, which holds only because this call waits for
  // it.
  RunOnUiAndWait([&] { chosen = runDialog(window_->Handle(), options.title, options.filters, "", false); });
  return chosen;
}

Result<std::string> DesktopApp::ChooseFolderDialog(const platform::ChooseFolderOptions& options) {
  Result<std::string> chosen = std::string();
  RunOnUiAndWait([&] { chosen = runDialog(window_->Handle(), options.title, {}, options.defaultDirectory, true); });
  return chosen;
}

}  // namespace mv::shellwin
