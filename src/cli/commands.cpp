/*
 * Runs one parsed command against the service and turns its outcome into an exit status.
 * RunCommand picks the handler, which asks the service by operation name through Session::Call and
 * mostly ends through Failed when a call is refused. Install and upgrade share an order: set the
 * ZIP option, mark the session busy, start the run, then wait on a RunWatcher and finish it before
 * reporting. Install adds a second phase on a worker thread, whose state is shared through
 * GuidedInstall and its mutex. With --json the result goes out as one document instead of the
 * printed tables.
 */
#include "cli/commands.h"
#include "cli/make_patch_command.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "cli/job_record.h"
#include "cli/layout_command.h"
#include "cli/progress_text.h"
#include "cli/run_watch.h"
#include "cli/selection.h"

namespace mv::cli {
namespace {

using nlohmann::json;

std::string str(const json& j, const char* key) { return j.is_object() ? j.value(key, std::string()) : ""; }

// A failed call and a reply that is not an array both become an empty array, so callers can loop
// without checking. The error is dropped, which suits only data a command can do without.
json listOr(Result<json> r) { return r && r->is_array() ? *r : json::array(); }

//! Catalogue and installed rows of one component id; for the version columns.
std::map<std::string, json> installedById(Session& s) {
  std::map<std::string, json> rows;
  // Of rows sharing an id the last one wins; a row without an id lands under the empty key.
  for (const auto& row : listOr(s.Call("ListLaunchableInstalled"))) rows[str(row, "id")] = row;
  return rows;
}

//! A component of the whole catalogue (not only the ones offered), or null.
json catalogueComponent(Session& s, const std::string& id) {
  auto m = s.Call("GetManifest");
  // A failed call, a catalogue without a component array and an unknown id all give JSON null,
  // which callers test with is_null().
  if (!m || !m->contains("components") || !(*m)["components"].is_array()) return nullptr;
  for (const auto& c : (*m)["components"])
    if (str(c, "id") == id) return c;
  return nullptr;
}

std::string displayName(const json& job) {
  const std::string name = str(job, "name");
  return name.empty() ? str(job, "component_id") : name;
}

void printJobFailures(const json& jobs) {
  for (const auto& job : jobs) {
    const auto status = StatusOf(job);
    // An empty status equals none of these values, so the dereference below is reached only when
    // there is one. Jobs in other states are passed over silently.
    if (status == JobStatus::Error || status == JobStatus::Paused || status == JobStatus::Pending)
      fmt::print(stderr, "【{}】{}：{}\n", displayName(job), StatusWord(*status),
                 str(job, "message").empty() ? "下载失败" : str(job, "message"));
  }
}

void printInstallLog(const json& results) {
  for (const auto& r : results) {
    fmt::print("【{}】{}\n", str(r, "name"), str(r, "message"));
    // Steps are optional; one that is not a string is printed as its JSON text.
    if (r.contains("steps") && r["steps"].is_array())
      for (const auto& step : r["steps"]) fmt::print("  {}\n", step.is_string() ? step.get<std::string>() : step.dump());
  }
}

//! The service's guided install, on a worker thread so that the bars keep moving; Ctrl-C
//! stops it before the next row.
struct GuidedInstall {
  // Guards the fields below while the worker runs. RunInstall reads them without it only after
  // joining the thread.
  std::mutex mu;
  json results = json::array();  // {"name", "component_id", "ok", "message", "steps"}
  std::string failure;
  bool finished = false;
  bool stoppedByInterrupt = false;

  void Run(Session& s) {
    // The lock is not held across this call, only briefly for each row, so the main thread can
    // test `finished` while the installation goes on.
    const DownloaderService::GuidedInstallEnd end = s.svc->InstallDownloaded(
        [&s] { return s.interrupted.load(); },
        [this](json row) {
          std::lock_guard lock(mu);
          results.push_back(std::move(row));
        });
    std::lock_guard lock(mu);
    failure = end.failure;
    stoppedByInterrupt = end.stopped;
    // Set under the same lock as the outcome, so whoever sees it true also sees the failure and
    // the interrupt flag.
    finished = true;
  }

  void Abort(std::string reason) {
    std::lock_guard lock(mu);
    // A reason already recorded is kept; `finished` is set in either case, or the main thread
    // would wait on for a worker that has ended.
    if (failure.empty()) failure = std::move(reason);
    finished = true;
  }
};

ExitStatus interruptedExit(Session& s, const json& jobs) {
  fmt::print(stderr, "已暂停：已下载的部分已保留，再次运行同一命令即可继续\n");
  if (s.options.json)
    s.PrintJson({{"ok", false}, {"paused", true}, {"exit_status", int(kExitInterrupted)}, {"jobs", jobs}});
  return kExitInterrupted;
}

}  // namespace

ExitStatus RunList(Session& s) {
  auto suites = s.Call("ListSuites");
  if (!suites) return s.Failed(suites.error());
  auto components = s.Call("ListComponents");
  if (!components) return s.Failed(components.error());
  auto installed = installedById(s);
  json rows = json::array();
  // Taken by value because a field is added to each row; the service's reply stays as it came.
  for (auto c : *components) {
    // The installed rows are optional here: if that call failed the map is empty, and each
    // component shows an empty version in JSON and "-" in the table.
    auto it = installed.find(str(c, "id"));
    c["installed_version"] = it == installed.end() ? "" : str(it->second, "local_version");
    rows.push_back(c);
  }
  if (s.options.json) {
    s.PrintJson({{"suites", *suites}, {"components", rows}});
    return kExitOK;
  }
  fmt::print("套件：\n");
  for (const auto& suite : *suites) {
    std::string members;
    if (suite.contains("component_ids") && suite["component_ids"].is_array())
      for (const auto& id : suite["component_ids"]) members += (members.empty() ? "" : " ") + id.get<std::string>();
    fmt::print("  {:<24} {}{}  [{}]\n", str(suite, "id"), str(suite, "name"),
               suite.value("recommended", false) ? "（推荐）" : "", members);
  }
  fmt::print("\n组件：\n  {:<24} {:<14} {:<14} {}\n", "ID", "最新版本", "已安装版本", "名称");
  for (const auto& c : rows) {
    const std::string local = str(c, "installed_version");
    fmt::print("  {:<24} {:<14} {:<14} {}\n", str(c, "id"), str(c, "version"), local.empty() ? "-" : local,
               str(c, "name"));
  }
  return kExitOK;
}

ExitStatus RunInstalled(Session& s) {
  auto rows = s.Call("ListLaunchableInstalled");
  if (!rows) return s.Failed(rows.error());
  if (s.options.json) {
    s.PrintJson(*rows);
    return kExitOK;
  }
  if (rows->empty()) {
    fmt::print("安装目录下没有已安装的产品\n");
    return kExitOK;
  }
  fmt::print("  {:<24} {:<14} {:<14} {}\n", "ID", "已安装版本", "最新版本", "名称");
  for (const auto& row : *rows)
    fmt::print("  {:<24} {:<14} {:<14} {}{}\n", str(row, "id"), str(row, "local_version"), str(row, "version"),
               str(row, "name"), row.value("update_available", false) ? "（可升级）" : "");
  return kExitOK;
}

ExitStatus RunStatus(Session& s) {
  // A failed call becomes an empty, false or zero field instead of ending the command, so a status
  // can be shown even when the catalogue is unavailable.
  auto info = s.Call("AppInfo");
  auto rows = s.Call("ListLaunchableInstalled");
  json updates = json::array();
  // Copies the reply, because it is needed once more below for the installed count, where it is
  // moved.
  for (const auto& row : listOr(rows))
    if (row.value("update_available", false)) updates.push_back(str(row, "id"));
  json doc = {{"version", info ? str(*info, "version") : ""},
              {"install_root", s.Call("GetInstallRoot").value_or("")},
              {"log_dir", s.Call("GetLogDir").value_or("")},
              {"manifest_source", s.Call("GetManifestSource").value_or("")},
              {"convert_downloads_to_zip", s.Call("GetConvertDownloadsToZip").value_or(false)},
              {"installed", listOr(std::move(rows)).size()},
              {"updates", updates},
              {"jobs", listOr(s.Call("GetJobStates"))}};
  if (s.options.json) {
    s.PrintJson(doc);
    return kExitOK;
  }
  std::string updateText;
  for (const auto& id : updates) updateText += (updateText.empty() ? "" : " ") + id.get<std::string>();
  fmt::print("Morvelant 开发者下载器 {}\n安装目录：{}\n日志目录：{}\n产品清单：{}\n已安装：{} 个产品\n可升级：{}\n",
             str(doc, "version"), str(doc, "install_root"), str(doc, "log_dir"), str(doc, "manifest_source"),
             doc["installed"].get<size_t>(), updateText.empty() ? "无" : updateText);
  return kExitOK;
}

ExitStatus RunInstall(Session& s) {
  auto suites = s.Call("ListSuites");
  if (!suites) return s.Failed(suites.error());
  auto components = s.Call("ListComponents");
  if (!components) return s.Failed(components.error());
  // All targets are resolved before any setting is changed or download started, so one unknown id
  // refuses the whole command.
  auto ids = ExpandSelection(s.options.targets, *suites, *components);
  if (!ids) return s.Failed(ids.error());

  (void)s.Call("SetConvertDownloadsToZip", json::array({s.options.convertZip}));
  s.busy.store(true);
  if (auto started = s.Call("StartDownloads", json::array({*ids})); !started)
    return s.Failed(started.error());

  RunWatcher watcher(s);
  json jobs = watcher.WaitForRun(RunGoal::Download);
  if (s.interrupted.load()) {
    watcher.Finish();
    return interruptedExit(s, jobs);
  }
  // A run that ends with no jobs counts as a failed download, not as a success with nothing to do.
  bool downloadsOK = !jobs.empty();
  // An installed product upgraded by content patch is installed by the run itself.
  for (const auto& job : jobs)
    if (StatusOf(job) != JobStatus::Done && StatusOf(job) != JobStatus::Installed) downloadsOK = false;
  // All or nothing: with three components and one failed download, the two finished packages are
  // not installed either.
  if (!downloadsOK) {
    watcher.Finish();
    printJobFailures(jobs);
    const std::string message = "下载未全部完成，未安装任何组件";
    if (s.options.json)
      s.PrintJson({{"ok", false}, {"error", message}, {"exit_status", int(kExitDownloadFailed)}, {"jobs", jobs}});
    fmt::print(stderr, "{}\n", message);
    return kExitDownloadFailed;
  }

  GuidedInstall install;
  // The worker holds references to `install` and the session, so it must be joined before this
  // function returns.
  std::thread worker([&s, &install] {
    // An exception leaving this thread would end the process without a word: it becomes
    // the installation's failure instead, and the watcher below is always released.
    try {
      install.Run(s);
    } catch (const std::exception& e) {
      install.Abort(std::string("安装意外中止：") + e.what());
    } catch (...) {
      install.Abort("安装意外中止：未知异常");
    }
    // Comes after Run or Abort has set `finished`; a nudge sent earlier could wake the main thread
    // while the condition is still false.
    s.inbox.Nudge();
  });
  jobs = watcher.WaitUntil([&] {
    std::lock_guard lock(install.mu);
    return install.finished;
  });
  worker.join();
  watcher.Finish();

  if (!s.options.json) printInstallLog(install.results);
  // An interrupt outranks a failure: with both set the status is 130, though the failure text is
  // still printed and put into the JSON.
  const ExitStatus status = install.stoppedByInterrupt ? kExitInterrupted
                            : install.failure.empty()  ? kExitOK
                                                       : kExitInstallFailed;
  if (!install.failure.empty()) fmt::print(stderr, "{}\n", install.failure);
  if (status == kExitInterrupted) fmt::print(stderr, "已中断：其余组件未安装\n");
  if (s.options.json) {
    json doc = {{"ok", status == kExitOK}, {"exit_status", int(status)}, {"jobs", jobs},
                {"install_results", install.results}};
    if (!install.failure.empty()) doc["error"] = install.failure;
    s.PrintJson(doc);
  }
  return status;
}

ExitStatus RunUpgrade(Session& s) {
  // Needs at least one target; front() on an empty list is undefined. Further targets are not
  // looked at.
  const std::string id = s.options.targets.front();
  if (catalogueComponent(s, id).is_null()) return s.Failed(Error("未找到组件：" + id, ErrorCode::NotFound));
  (void)s.Call("SetConvertDownloadsToZip", json::array({s.options.convertZip}));
  s.busy.store(true);
  if (auto started = s.Call("UpgradeProduct", json::array({id})); !started)
    return s.Failed(started.error());

  RunWatcher watcher(s);
  json jobs = watcher.WaitForRun(RunGoal::DownloadAndInstall);
  watcher.Finish();
  if (s.interrupted.load()) return interruptedExit(s, jobs);

  ExitStatus status = kExitOK;
  for (const auto& job : jobs) {
    // A skipped job counts as success alongside an installed one.
    if (StatusIn(job, {JobStatus::Installed, JobStatus::Skipped})) continue;
    // The run installs a job right after its download; a failure after that is the installation's.
    const bool installFailed = watcher.ReachedDownloaded(str(job, "component_id"));
    fmt::print(stderr, "【{}】{}\n", displayName(job), str(job, "message").empty() ? "失败" : str(job, "message"));
    // An installation failure outranks a download failure whatever the job order. Download then
    // installation goes 3, then 4; the reverse stays at 4, because the branch below replaces only
    // kExitOK.
    if (installFailed) status = kExitInstallFailed;
    else if (status == kExitOK) status = kExitDownloadFailed;
  }
  if (s.options.json) s.PrintJson({{"ok", status == kExitOK}, {"exit_status", int(status)}, {"jobs", jobs}});
  else if (status == kExitOK)
    for (const auto& job : jobs) fmt::print("【{}】已升级到 {}\n", displayName(job), str(job, "version"));
  return status;
}

ExitStatus RunUninstall(Session& s) {
  const std::string id = s.options.targets.front();
  const json component = catalogueComponent(s, id);
  if (component.is_null()) return s.Failed(Error("未找到组件：" + id, ErrorCode::NotFound));
  const std::string name = str(component, "name").empty() ? id : str(component, "name");
  if (!s.options.yes) {
    // The question goes to stderr, so that stdout holds nothing but the result when --json is
    // given.
    fmt::print(stderr, "将删除「{}」的安装目录。确定卸载吗？[y/N] ", name);
    std::fflush(stderr);
    std::string answer;
    // End of input leaves the answer empty, which counts as no: an unattended run without --yes
    // removes nothing. ExitStatusFor gives Cancelled the status 1.
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes" && answer != "是")
      return s.Failed(Error("已取消卸载", ErrorCode::Cancelled));
  }
  s.busy.store(true);
  if (auto removed = s.Call("UninstallProduct", json::array({id})); !removed)
    return s.Failed(removed.error());
  if (s.options.json) s.PrintJson({{"ok", true}, {"id", id}, {"exit_status", int(kExitOK)}});
  else fmt::print("已卸载「{}」\n", name);
  return kExitOK;
}

ExitStatus RunCommand(Session& s) {
  // Without a default label, a compiler that warns about unhandled enumerators can point out a new
  // command missing here. None falls through to the error below.
  switch (s.options.command) {
    case Command::List: return RunList(s);
    case Command::Install: return RunInstall(s);
    case Command::Installed: return RunInstalled(s);
    case Command::Upgrade: return RunUpgrade(s);
    case Command::Uninstall: return RunUninstall(s);
    case Command::Status: return RunStatus(s);
    case Command::Layout: return RunLayout(s);
    case Command::MakePatch: return RunMakePatch(s.options);
    case Command::None: break;
  }
  return s.Failed(Error("缺少命令，运行 --help 查看用法", ErrorCode::Invalid));
}

}  // namespace mv::cli
