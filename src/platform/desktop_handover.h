#pragma once
// Hand-over to the desktop: open an address with its default handler, open a folder in the
// file manager, show a file selected there, start a program detached in its own folder and
// bring its window to the front. Task-level so that tests can record what would be started;
// the path preparation and the choices between these steps live in the service.
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::platform {

class DesktopHandover {
 public:
  virtual ~DesktopHandover() = default;

  //! Opens address with the desktop's default handler. Returns once the opener has started;
  //! only a failure to start it is reported.
  virtual Result<void> OpenAddress(const std::string& address) = 0;
  //! Opens a folder in the file manager; a missing folder fails with the system's message.
  virtual Result<void> OpenFolder(const std::string& folder) = 0;
  //! Shows an existing file selected in the file manager (its folder when that is not possible).
  virtual Result<void> RevealFile(const std::string& file) = 0;
  //! Starts program detached, with workingDir as its current folder; a file that is not
  //! executable is opened with its default handler instead. Its exit never affects us.
  //! Answers the process id of what was started.
  virtual Result<int> StartProgram(const std::string& program, const std::string& workingDir) = 0;
  //! Brings the main window of the program started as pid from path program to the front, on
  //! a thread of its own, giving up silently after 8 s. Returns at once.
  virtual void HuntWindow(const std::string& program, int pid) = 0;
};

struct DesktopHandoverOptions {
  //! Command that opens an address or path, the target appended as one last argument.
  //! Empty: xdg-open, else "gio open", whichever is installed.
  std::vector<std::string> opener;
  //! Ask the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems) to select a
  //! revealed file; off, or when that fails, its folder is opened instead.
  bool fileManagerDBus = true;
};

//! The implementation of the system the program runs on.
std::shared_ptr<DesktopHandover> MakeDesktopHandover(DesktopHandoverOptions options = {});

}  // namespace mv::platform
