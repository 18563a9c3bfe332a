#pragma once
// The table of bound operations: name -> (arity, handler). Handlers decode their JSON
// arguments with the Arg* helpers and return the JSON result (null for none).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace mv {

class DownloaderService;

class OperationTable {
 public:
  using Handler = std::function<Result<nlohmann::json>(DownloaderService&, const nlohmann::json& args)>;

  //! Registers an operation taking exactly arity arguments. A name registered twice is a
  //! fault in the program, found when the table is built: throws std::logic_error.
  void Add(std::string name, size_t arity, Handler handler);
  Result<nlohmann::json> Call(DownloaderService& svc, std::string_view name, const nlohmann::json& args) const;
  std::vector<std::string> Names() const;
  //! The argument count of name; empty for an unknown name.
  std::optional<size_t> Arity(std::string_view name) const;

 private:
  struct Row {
    std::string name;
    size_t arity;
    Handler handler;
  };
  std::vector<Row> rows_;
};

// Argument decoding; a wrong JSON type fails with ErrorCode::Invalid.
Result<std::string> ArgString(const nlohmann::json& args, size_t index);
Result<bool> ArgBool(const nlohmann::json& args, size_t index);
//! A list of strings; JSON null decodes as an empty list.
Result<std::vector<std::string>> ArgStrings(const nlohmann::json& args, size_t index);

//! Turns a Result<void> into the table's null answer.
inline Result<nlohmann::json> NullResult(Result<void> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return nlohmann::json(nullptr);
}

// Each area registers its rows in its own ops_<area>.cpp.
void RegisterShellOps(OperationTable& table);
void RegisterCatalogOps(OperationTable& table);
void RegisterInstallRootOps(OperationTable& table);
void RegisterDownloadOps(OperationTable& table);
void RegisterInstallOps(OperationTable& table);
void RegisterProductOps(OperationTable& table);
void RegisterDevImageOps(OperationTable& table);
void RegisterDesktopOps(OperationTable& table);
void RegisterArchiveOps(OperationTable& table);
void RegisterJobOps(OperationTable& table);

}  // namespace mv
