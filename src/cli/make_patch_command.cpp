#include "cli/make_patch_command.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/patch/patch.h"

namespace mv::cli {

ExitStatus RunMakePatch(const CliOptions& options) {
  const std::string& oldPackage = options.targets[0];
  const std::string& newPackage = options.targets[1];
  const std::string& out = options.targets[2];
  patch::MakePatchOptions make;
  make.fromVersion = options.fromVersion;
  make.toVersion = options.toVersion;
  auto made = patch::MakePatch(oldPackage, newPackage, out, make);
  if (!made) {
    fmt::print(stderr, "{}\n", made.error().Message());
    return ExitStatusFor(made.error().Code());
  }
  if (options.json) {
    const nlohmann::json doc = {{"patch", out},           {"bytes", made->patchBytes}, {"unchanged", made->unchanged},
                                {"delta", made->delta},   {"added", made->added},      {"removed", made->removed},
                                {"from", make.fromVersion}, {"to", make.toVersion}};
    fmt::print("{}\n", doc.dump());
  } else {
    fmt::print("已生成增量包 {}：{} 字节（沿用 {} 个文件，差量 {} 个，新增 {} 个，删除 {} 个）\n", out, made->patchBytes,
               made->unchanged, made->delta, made->added, made->removed);
  }
  return kExitOK;
}

}  // namespace mv::cli
