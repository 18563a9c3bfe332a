/*
 * Turns the argument list into a CliOptions or an error, and holds the help text. ParseArguments
 * first sorts the arguments into flags, option values, the command and its targets, in whatever
 * order they come. Only then does it look the command up in commandRules and check the number of
 * targets and the options tied to certain commands, so options may stand before the command.
 */
#include "cli/cli_options.h"

#include <map>
#include <string_view>

#include <fmt/format.h>

#include "cli/exit_status.h"

namespace mv::cli {
namespace {

// Both limits are inclusive and count the plain arguments after the command name; SIZE_MAX leaves
// the number open.
struct CommandRule {
  Command command;
  size_t minTargets;
  size_t maxTargets;
};

const std::map<std::string_view, CommandRule>& commandRules() {
  static const std::map<std::string_view, CommandRule> rules = {
      {"list", {Command::List, 0, 0}},         {"install", {Command::Install, 1, SIZE_MAX}},
      {"installed", {Command::Installed, 0, 0}}, {"upgrade", {Command::Upgrade, 1, 1}},
      {"uninstall", {Command::Uninstall, 1, 1}}, {"status", {Command::Status, 0, 0}},
      {"layout", {Command::Layout, 1, SIZE_MAX}}, {"make-patch", {Command::MakePatch, 3, 3}}};
  return rules;
}

}  // namespace

Result<CliOptions> ParseArguments(const std::vector<std::string>& args) {
  CliOptions o;
  std::string commandName;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Accepts "--root=DIR" and "--root DIR". The second form moves i on, so the loop does not meet
    // the value again, and it takes the next argument whatever it looks like: "--root --json" sets
    // root to "--json".
    auto valueOf = [&](std::string_view name, std::string& into) -> Result<void> {
      if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        into = a.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        into = args[++i];
      } else {
        return Fail(fmt::format("选项 {} 缺少参数", name), ErrorCode::Invalid);
      }
      if (into.empty()) return Fail(fmt::format("选项 {} 的参数不能为空", name), ErrorCode::Invalid);
      return {};
    };
    // The order of the tests matters: the one for unknown options has to follow the known ones. A
    // lone "-" gets past it and counts as a plain argument; the first plain argument is the
    // command, later ones are targets.
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version" || a == "-V") o.version = true;
    else if (a == "--json") o.json = true;
    else if (a == "--yes" || a == "-y") o.yes = true;
    else if (a == "--convert-zip") o.convertZip = true;
    else if (a == "--root" || a.starts_with("--root=")) MV_TRY(valueOf("--root", o.root));
    else if (a == "--catalog" || a.starts_with("--catalog=")) MV_TRY(valueOf("--catalog", o.catalogue));
    else if (a == "--from" || a.starts_with("--from=")) MV_TRY(valueOf("--from", o.fromVersion));
    else if (a == "--to" || a.starts_with("--to=")) MV_TRY(valueOf("--to", o.toVersion));
    else if (a.starts_with("-") && a != "-") return Fail(fmt::format("未知选项：{}", a), ErrorCode::Invalid);
    else if (commandName.empty()) commandName = a;
    else o.targets.push_back(a);
  }
  // Comes before the command checks, so "--help" works alone or beside an unknown command; an
  // unknown option has already failed by then.
  if (o.help || o.version) return o;
  if (commandName.empty()) return Fail("缺少命令，运行 --help 查看用法", ErrorCode::Invalid);

  auto rule = commandRules().find(commandName);
  if (rule == commandRules().end()) return Fail(fmt::format("未知命令：{}", commandName), ErrorCode::Invalid);
  o.command = rule->second.command;
  if (o.targets.size() < rule->second.minTargets)
    return Fail(o.command == Command::Layout      ? std::string("命令 layout 需要指定离线目录")
                : o.command == Command::MakePatch ? std::string("命令 make-patch 需要旧安装包、新安装包和输出文件")
                                                  : fmt::format("命令 {} 需要指定组件或套件", commandName),
                ErrorCode::Invalid);
  // "upgrade a b" has 2 targets against a maximum of 1, and the message names targets[1], the
  // first one too many. With SIZE_MAX the test cannot hold, so the index stays in range.
  if (o.targets.size() > rule->second.maxTargets)
    return Fail(fmt::format("命令 {} 的参数过多：{}", commandName, o.targets[rule->second.maxTargets]),
                ErrorCode::Invalid);
  if (o.convertZip && o.command != Command::Install && o.command != Command::Upgrade)
    return Fail("--convert-zip 只能用于 install 或 upgrade", ErrorCode::Invalid);
  if ((!o.fromVersion.empty() || !o.toVersion.empty()) && o.command != Command::MakePatch)
    return Fail("--from / --to 只能用于 make-patch", ErrorCode::Invalid);
  return o;
}

// The {} places take the exit constants in the order of the arguments after the text, so a new
// status needs both a line and an argument. A literal brace in the text would have to be doubled
// for fmt.
std::string HelpText() {
  return fmt::format(
      R"(用法：morvelant-downloader-cli <命令> [参数…] [选项…]

Morvelant 开发者下载器的命令行版本：与桌面程序使用同一服务与同一套操作。

命令：
  list                      列出产品清单中的套件与组件（清单版本与已安装版本）
  install SUITE|ID…         按套件或组件 ID 选择组件，按依赖顺序下载并安装
  installed                 列出安装目录下已安装的产品
  upgrade ID                下载组件的最新版本并安装
  uninstall ID              卸载组件（需确认，或使用 --yes）
  status                    显示安装目录、产品清单来源、日志目录与可升级的产品
  layout DIR [SUITE|ID…]    将所选组件（不指定则为全部）的安装包与产品清单下载到 DIR，
                            供无网络的电脑使用：--catalog DIR/manifest.json 即从 DIR 安装
  make-patch OLD NEW OUT    由两个版本的安装包（zip / tar.xz / tar.zst）制作增量包 OUT

选项：
  --root DIR                安装目录（默认：程序建议的安装目录）
  --catalog URL|FILE        从网址或本地文件加载产品清单（默认：官方清单，失败时使用内置样例）
  --convert-zip             下载完成后将 tar.xz / tar.zst 安装包转换为 zip（install、upgrade）
  --yes, -y                 卸载时不再确认
  --from V, --to V          写入增量包的起始版本与目标版本（make-patch）
  --json                    以 JSON 输出结果（进度行写到标准错误）
  --help, -h                显示本帮助
  --version, -V             显示版本

下载进行中按 Ctrl-C 会暂停下载并保留已下载的部分，再次运行同一命令即可继续。

退出状态：
  {}  全部按要求完成
  {}  其他失败（产品清单加载失败、操作被拒绝、已取消）
  {}  参数被拒绝（未知命令、选项、组件或套件）
  {}  下载失败
  {}  安装失败
  {}  已按 Ctrl-C 暂停
)",
      int(kExitOK), int(kExitFailed), int(kExitBadArgument), int(kExitDownloadFailed), int(kExitInstallFailed),
      int(kExitInterrupted));
}

}  // namespace mv::cli
