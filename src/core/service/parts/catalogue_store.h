#pragma once
// The loaded catalogue and the label of where it came from, replaced together; the built-in
// catalogue text. Readers get shared snapshots that stay valid after later loads.
#include <memory>
#include <mutex>
#include <string>

namespace mv::manifest {
struct Manifest;
}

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
  //! Stores a parsed catalogue (after the legacy id rewrite) with its source label.
  std::shared_ptr<const manifest::Manifest> Store(manifest::Manifest parsed, std::string source);

 private:
  const std::string embedded_;
  mutable std::mutex mu_;
  std::shared_ptr<const manifest::Manifest> current_;
  std::string source_ = "内置样例";
};

}  // namespace mv
