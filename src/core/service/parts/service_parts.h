#pragma once
// The service's state, in parts that each keep their own lock: what the operations, the
// installation and the download queue share. Only the service and its own classes see it.
#include <atomic>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/service/parts/catalogue_store.h"
#include "core/service/parts/component_claims.h"
#include "core/service/parts/install_settings.h"
#include "core/service/parts/root_lock.h"
#include "core/service/parts/job_table.h"
#include "platform/shell_runtime.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv::platform {
class DesktopHandover;
}

namespace mv {

//! The desktop runtime's handles; empty until the host attaches them (the command line and
//! the web host attach stand-ins).
struct ShellHandles {
  std::shared_ptr<platform::ShellApp> app;
  std::shared_ptr<platform::ShellTray> tray;
  std::shared_ptr<platform::ShellWindow> window;
  std::shared_ptr<std::atomic<bool>> allowQuit;
};

struct ServiceParts {
  //! Job changes go to the shell's event sink as "dl:progress".
  explicit ServiceParts(std::string embeddedCatalogue);
  ServiceParts(const ServiceParts&) = delete;
  ServiceParts& operator=(const ServiceParts&) = delete;

  //! The current catalogue, loading the default one first when none is loaded (the rule
  //! every catalogue-using operation follows).
  Result<std::shared_ptr<const manifest::Manifest>> CurrentCatalogue();
  //! The stored install root; "" until one is set.
  std::string Root() const { return settings.Root(); }

  CatalogueStore catalogue;
  InstallSettings settings;
  ComponentClaims claims;
  RootWriteLock rootLock;  // against other processes; claims keeps this one's operations apart
  JobTable jobs;
  ShellHandles shell;
  std::shared_ptr<platform::DesktopHandover> desktop;
  std::atomic<bool> convertDownloadsToZip{false};
};

}  // namespace mv
