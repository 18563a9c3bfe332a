/*
 * Binds one command-line run to the downloader service. The constructor attaches the shell; Open
 * then settles the install root and after it the catalogue, and an empty answer means the command
 * may go on. Operations go through Call by name, and errors that end the run go through Failed,
 * which prints them and picks the exit status. Explanations are written to standard error, which
 * leaves standard output free for the JSON document.
 */
#include "cli/session.h"

#include <fmt/format.h>

#include "core/catalog/builtin_catalogue.h"

namespace mv::cli {

bool IsWebAddress(const std::string& s) {
  auto lower = s.substr(0, 8);
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes of non-ASCII text can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// options is declared before progressOut and so is filled first. The json flag must be read from
// it, as opts has been moved from by then.
Session::Session(CliOptions opts)
    : options(std::move(opts)),
      progressOut(options.json ? stderr : stdout),
      svc(std::make_unique<DownloaderService>(std::string(manifest::BuiltinCatalogueText()))) {
  svc->attachRuntime(std::make_shared<CliShellApp>(inbox), std::make_shared<NoTray>(), std::make_shared<NoWindow>(),
                     std::make_shared<std::atomic<bool>>(false));
}

Result<nlohmann::json> Session::Call(std::string_view name, nlohmann::json args) { return svc->Call(name, args); }

std::optional<ExitStatus> Session::Open() {
  // A layout writes only to its own folder and reads the catalogue itself.
  if (options.command == Command::Layout) return std::nullopt;
  std::string root = options.root;
  if (root.empty()) {
    auto def = Call("DefaultInstallRoot");
    if (!def) return Failed(def.error());
    root = def->get<std::string>();
  }
  // The page's check before it commits a root: the service's report decides.
  auto report = Call("ValidateInstallRoot", nlohmann::json::array({root}));
  // The code is set to Invalid whatever the service reported, so a refused root ends with the same
  // exit status here and in the checks below.
  if (!report) return Failed(Error::WithCause(report.error().Message(), report.error(), ErrorCode::Invalid));
  if (!report->value("ok", false)) {
    const std::string message = report->value("message", std::string());
    return Failed(Error(message.empty() ? "安装目录不合法" : message, ErrorCode::Invalid));
  }
  // The service may answer with a tidied path; that one is set instead of the text given.
  if (const std::string cleaned = report->value("path", std::string()); !cleaned.empty()) root = cleaned;
  if (auto set = Call("SetInstallRoot", nlohmann::json::array({root})); !set)
    return Failed(Error::WithCause(set.error().Message(), set.error(), ErrorCode::Invalid));

  // A catalogue named by the user has no fallback: if it cannot be loaded, the run ends rather
  // than go on with a different one.
  if (!options.catalogue.empty()) {
    auto loaded = IsWebAddress(options.catalogue) ? Call("LoadManifestFromURL", nlohmann::json::array({options.catalogue}))
                                                : Call("LoadManifestFromFile", nlohmann::json::array({options.catalogue}));
    if (!loaded) return Failed(Error::Wrap("加载产品清单失败：", loaded.error(), ErrorCode::NotReady));
    return std::nullopt;
  }
  // As the page starts: the default catalogue, else the built-in sample with a notice.
  if (auto loaded = Call("LoadDefaultManifest"); !loaded) {
    // Only a notice: the run goes on if the built-in catalogue loads.
    fmt::print(stderr, "加载产品清单失败：{}\n", loaded.error().Message());
    if (auto embedded = Call("LoadEmbeddedManifest"); !embedded)
      return Failed(Error::Wrap("加载产品清单失败：", embedded.error(), ErrorCode::NotReady));
  }
  return std::nullopt;
}

// With --json the failure appears twice, as text on standard error and as a document on standard
// output.
ExitStatus Session::Failed(const Error& error) {
  const ExitStatus status = ExitStatusFor(error.Code());
  // The explanation first: the message may be a library's own words.
  if (!error.Hint().empty()) fmt::print(stderr, "{}\n", error.Hint());
  fmt::print(stderr, "{}\n", error.Message());
  if (options.json) {
    nlohmann::json answer{{"ok", false},
                {"error", error.Message()},
                {"code", ErrorCodeWord(error.Code())},
                {"exit_status", static_cast<int>(status)}};
    if (!error.Hint().empty()) answer["hint"] = error.Hint();
    PrintJson(answer);
  }
  return status;
}

void Session::PrintJson(const nlohmann::json& doc) {
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them, and messages
  // can carry foreign text.
  fmt::print("{}\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  std::fflush(stdout);
}

}  // namespace mv::cli
