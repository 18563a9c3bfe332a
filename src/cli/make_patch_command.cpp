/*
 * Passes two packages and their version names to the patch maker and reports the result. Progress
 * and failures go to standard error, so standard output carries just the closing summary, as one
 * line of JSON or as a sentence. A failure's error code becomes the exit status.
 */
#include "cli/make_patch_command.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/patch/patch.h"

namespace mv::cli {

// options.targets must already hold three entries: old package, new package, output path.
ExitStatus RunMakePatch(const CliOptions& options) {
  const std::string& oldPackage = options.targets[0];
  const std::string& newPackage = options.targets[1];
  const std::string& out = options.targets[2];
  patch::MakePatchOptions make;
  make.fromVersion = options.fromVersion;
  make.toVersion = options.toVersion;
  // A large product takes minutes at the maker's level: a line every tenth keeps the shell informed.
  int shownTenths = 0;
  make.progress = [&](std::uint64_t done, std::uint64_t total) {
    // A total of 0 counts as finished, which avoids dividing by zero. With 37 of 50 done this
    // gives 370 / 50 = 7, shown as 70%; further reports stay silent until 8.
    const int tenths = total == 0 ? 10 : static_cast<int>(done * 10 / total);
    if (tenths > shownTenths) {
      shownTenths = tenths;
      fmt::print(stderr, "压缩中 {}%\n", tenths * 10);
    }
  };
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
