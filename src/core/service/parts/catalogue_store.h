#pragma once
// The loaded catalogue and the label of where it came from, replaced together; the built-in
// catalogue text. Readers get shared snapshots that stay valid after later loads.
#include <memory>
#include <mutex>
#include <string>

namespace mv::manifest {
struct Manifest;
struct Component;
}  // namespace mv::manifest

namespace mv {

class CatalogueStore {
 public:
  explicit CatalogueStore(std::string embedded);

  //! The built-in catalogue text given at construction.
  const std::string& Embedded() const { return embedded_; }
  //! The loaded catalogue; null before the first load.
  std::shared_ptr<const manifest::Manifest> Current() const;
  std::string Source() const;
  //! Both at once, so that they always belong together.
  std::pair<std::shared_ptr<const manifest::Manifest>, std::string> Snapshot() const;
  //! Stores a parsed catalogue (after the legacy id rewrite) with its source label and, for a
  //! catalogue read from a local file, the layout folder of packages beside it.
  std::shared_ptr<const manifest::Manifest> Store(manifest::Manifest parsed, std::string source,
                                                  std::string layoutPackages = {});
  //! The layout folder of packages when component is a record of the current catalogue and
  //! that catalogue came from a local file; empty otherwise, so that a catalogue from the
  //! network, or one replaced meanwhile, never reads local files.
  std::string LayoutPackagesFor(const manifest::Component& component) const;

 private:
  const std::string embedded_;
  mutable std::mutex mu_;
  std::shared_ptr<const manifest::Manifest> current_;
  std::string source_ = "内置样例";
  std::string layoutPackages_;
};

}  // namespace mv
