/*
 * Works out which per-user folder receives the plugins of an IDEA installation. The product
 * information is read first and yields a data directory name, from which a default folder is
 * built; an idea.properties override then replaces that default unless it points into the
 * installation. Every step before the override can fail the whole resolution, so an override alone
 * is not enough. ideaPluginsDir adds the search for the home and creates the folder, while the
 * preview swallows the errors and creates nothing.
 */
#include <cstdlib>
#include <string_view>

#include "base/json_reader.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace mv::ideahome {
namespace {

// IDEA's product information and properties are a few kB; a larger file is not one.
constexpr size_t kMaxProductInfoBytes = 16 << 20;
constexpr size_t kMaxPropertiesBytes = 16 << 20;
constexpr size_t kMaxPropertiesLine = 64 * 1024;
constexpr std::string_view kPluginsPathKey = "idea.plugins.path=";

// Each end is stripped on its own, so quotes need not match or pair up: '"/opt/p"' in nested
// quotes and "/opt/p with one leading quote both give /opt/p. Quotes inside the value stay.
std::string stripQuotes(std::string_view v) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!v.empty() && quote(v.front())) v.remove_prefix(1);
  while (!v.empty() && quote(v.back())) v.remove_suffix(1);
  return std::string(v);
}

// The override of one idea.properties file, or "" (also when it cannot be opened).
std::string pluginsPathFromFile(const std::string& file, const std::string& home) {
  auto content = platform::ReadWholeFile(file, kMaxPropertiesBytes);
  if (!content) return "";
  std::string answer;
  std::string_view rest = *content;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves rest empty, which ends the loop after that line is
    // handled.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The length is taken before trimming, so a carriage return or padding counts: 65534 bytes are
    // still read, 65535 stop the loop.
    if (line.size() >= kMaxPropertiesLine - 1) break;  // what a line buffer of that size holds
    // A line ends at its first NUL, as a C string would.
    const std::string trimmed = text::TrimSpace(line.substr(0, line.find('\0')));
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (!trimmed.starts_with(kPluginsPathKey)) continue;
    // Quotes go before the variables are expanded, so quote characters that belong to the home
    // path itself survive.
    const std::string value = expandIdeaPropertyVars(
        stripQuotes(text::TrimSpace(std::string_view(trimmed).substr(kPluginsPathKey.size()))), home);
    // The last non-empty override in the file wins; a later line with an empty value does not
    // clear an earlier one.
    if (!value.empty()) answer = pathrules::CleanedForm(value);
  }
  // A line longer than the limit stops the reading here; what came before still counts.
  return answer;
}

}  // namespace

Result<ideaProductInfo> readIDEAProductInfo(const std::string& home) {
  const std::string candidates[] = {pathrules::Join(home, "product-info.json"),
                                    pathrules::Join({home, "Contents", "Resources", "product-info.json"})};
  Error lastRead;
  for (const std::string& candidate : candidates) {
    auto content = platform::ReadWholeFile(candidate, kMaxProductInfoBytes);
    if (!content) {
      // Any failed read moves on to the next candidate, and a later failure overwrites this one,
      // so the caller sees the error for the Contents path.
      lastRead = content.error();
      continue;
    }
    // A file that was read but does not parse ends the search with its error; the second candidate
    // is not tried.
    auto doc = MV_TRY(json::ParseText(*content));
    ideaProductInfo info;
    json::Reader reader(doc, "ideaProductInfo");
    reader.Read("dataDirectoryName", info.DataDirectoryName);
    reader.Read("version", info.Version);
    reader.Read("productCode", info.ProductCode);
    MV_TRY(reader.Finish());
    return info;
  }
  return Fail(lastRead);
}

std::string guessDataDirectoryName(const ideaProductInfo* info) {
  if (!info) return "";
  const std::string version = text::TrimSpace(info->Version);
  if (version.empty()) return "";
  std::string kept = version;
  if (size_t first = version.find('.'); first != std::string::npos) {
    size_t second = version.find('.', first + 1);
    kept = version.substr(0, second);
  }
  const std::string code = text::TrimSpace(info->ProductCode);
  if (text::EqualFold(code, "IC") || text::EqualFold(code, "IdeaIC")) return "IdeaIC" + kept;
  return "IntelliJIdea" + kept;
}

Result<std::string> defaultUserPluginsDir(std::string_view name) { return platform::UserPluginFolder(name); }

std::string expandIdeaPropertyVars(std::string_view value, std::string_view home) {
  const std::string userHome = pathrules::ToStyleSeparators(userHomeDir());
  const std::string ideaHome = pathrules::ToStyleSeparators(home);
  constexpr std::string_view kIdeaVar = "${idea.home.path}", kUserVar = "${user.home}";
  std::string out;
  // Inserted text is not scanned again, so a home path that happens to contain a variable's
  // spelling is left alone. Other ${...} sequences are copied character by character.
  for (size_t i = 0; i < value.size();) {
    if (value.substr(i).starts_with(kIdeaVar)) {
      out += ideaHome;
      i += kIdeaVar.size();
    } else if (value.substr(i).starts_with(kUserVar)) {
      out += userHome;
      i += kUserVar.size();
    } else {
      out.push_back(value[i++]);
    }
  }
  return pathrules::ToStyleSeparators(out);
}

std::string pluginsPathFromIdeaProperties(const std::string& home) {
  // The Contents file is also consulted when the first file exists but yields no override.
  for (const std::string& file : {pathrules::Join({home, "bin", "idea.properties"}),
                                  pathrules::Join({home, "Contents", "bin", "idea.properties"})}) {
    std::string answer = pluginsPathFromFile(file, home);
    if (!answer.empty()) return answer;
  }
  return "";
}

Result<std::string> resolveIDEAUserPluginsDir(const std::string& home) {
  auto info = readIDEAProductInfo(home);
  if (!info)
    return Fail(Error::Wrap("无法读取 IDEA 产品信息（product-info.json）：", info.error()));
  std::string name = text::TrimSpace(info->DataDirectoryName);
  if (name.empty()) name = guessDataDirectoryName(&*info);
  if (name.empty()) return Fail("product-info.json 缺少 dataDirectoryName", ErrorCode::Invalid);
  // Computed before the override is looked at, because the override may turn out to be unusable
  // and this is then the answer.
  std::string fallback = MV_TRY(defaultUserPluginsDir(name));
  const std::string override = pluginsPathFromIdeaProperties(home);
  // Plugins never go into the installation's own plugins folder.
  if (override.empty() || pathInside(override, home)) return fallback;
  return override;
}

Result<std::string> ideaPluginsDir(const std::string& root, const manifest::Manifest* catalogue) {
  const std::string home = MV_TRY(ideaHomeUnder(root, catalogue));
  std::string dir = MV_TRY(resolveIDEAUserPluginsDir(home));
  if (auto made = platform::EnsureFolder(dir); !made)
    return Fail(Error::Wrap("无法创建 IDEA 用户插件目录：", made.error()));
  return dir;
}

std::string previewIDEAUserPluginsPath(const std::string& root, const manifest::Manifest* catalogue) {
  // Each failure, whether no home is found or its product information is unusable, falls through
  // to the pattern below.
  if (auto home = findIDEAHome(pathrules::Join(root, ideaTargetFolder(catalogue, false))))
    if (auto dir = resolveIDEAUserPluginsDir(*home)) return *dir;
  return platform::UserPluginFolderPattern();
}

}  // namespace mv::ideahome
