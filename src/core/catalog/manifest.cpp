/*
 * Turns catalogue JSON into Manifest records and back, and holds the lookups and edits on those
 * records. Parse drives the read functions through one Reader, whose errors come out at Finish,
 * then checks the version and the component digests, and last attaches patches from the raw
 * document by position. The write templates go the other way and serve two JSON types:
 * nlohmann::json sorts keys by name, ordered_json keeps the order of assignment. A new field needs
 * both a read line and a write line, or it is lost on a round trip.
 */
#include "core/catalog/manifest.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "core/log/applog.h"

namespace mv::manifest {

namespace {

using json::Reader;

void readSystemDep(Reader& r, SystemDep& d) {
  r.Read("id", d.ID);
  r.Read("name", d.Name);
  r.Read("check", d.Check);
  r.Read("install_url", d.InstallURL);
  r.Read("guide", d.Guide);
}

void readGuideStep(Reader& r, GuideStep& s) {
  r.Read("title", s.Title);
  r.Read("body", s.Body);
  r.Read("action", s.Action);
}

void readShortcut(Reader& r, Shortcut& s) {
  r.Read("exe", s.Exe);
  r.Read("name", s.Name);
}

void readInstall(Reader& r, Install& i) { r.Read("type", i.Type); }

// The length is compared first, so 63 or 65 digits fail a count of 64 before a character is looked
// at. The explicit ranges keep the answer independent of the locale.
bool isHexDigits(std::string_view text, size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char ch) {
           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
         });
}

// Each entry on its own: a malformed one is dropped (and logged), the rest stay usable.
std::vector<Patch> readPatches(const nlohmann::json* list, const std::string& componentID) {
  std::vector<Patch> out;
  // An absent key and an explicit null both mean no patches and are not logged; another type that
  // is not a list is.
  if (!list || list->is_null()) return out;
  if (!list->is_array()) {
    applog::Infof("catalogue: component {}: \"patches\" is not a list, ignored", componentID);
    return out;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const nlohmann::json& element = (*list)[i];
    // Patch and Reader are created anew for each element, so neither values nor a read error carry
    // over from a bad entry to the next one.
    Patch p;
    Reader r(element, "Patch");
    r.Read("from", p.From);
    r.Read("url", p.URL);
    r.Read("size", p.Size);
    r.Read("sha256", p.SHA256);
    std::string_view why;
    // The first matching reason wins and the rest are not tested. For example, from "1.0", a url
    // and size -1 gives "negative size". An empty sha256 passes, since the digest is optional.
    if (!element.is_object() || !r.Ok())
      why = "not a patch record";
    else if (p.From.empty() || p.URL.empty())
      why = "from or url missing";
    else if (p.Size < 0)
      why = "negative size";
    else if (!p.SHA256.empty() && !isHexDigits(p.SHA256, 64))
      why = "sha256 is not 64 hexadecimal digits";
    if (!why.empty()) {
      // The logged number is the entry's position in the JSON list, counted from 0, and not its
      // position in the result, which shifts once an entry is dropped.
      applog::Infof("catalogue: component {}: patch {} ignored: {}", componentID, i, why);
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

void readComponent(Reader& r, Component& c) {
  r.Read("id", c.ID);
  r.Read("name", c.Name);
  r.Read("description", c.Description);
  r.Read("category", c.Category);
  r.Read("platforms", c.Platforms);
  r.Read("version", c.Version);
  r.Read("url", c.URL);
  r.Read("md5", c.MD5);
  r.Read("sha256", c.SHA256);
  r.Read("size", c.Size);
  r.ReadObject<Install>("install", c.Install, readInstall);
  r.Read("target_dir", c.TargetDir);
  r.Read("depends_on", c.DependsOn);
  r.ReadOptional<Shortcut>("shortcut", c.Shortcut, readShortcut);
  r.ReadList<GuideStep>("guide_steps", c.GuideSteps, readGuideStep);
  r.Read("docs_url", c.DocsURL);
  r.Read("_source_file", c.SourceFile);
}

// "patches" is read apart from the Reader, which would fail the whole catalogue on one bad entry.
void readComponentPatches(const nlohmann::json& doc, Manifest& m) {
  const nlohmann::json* components = json::FindKey(doc, "components");
  if (!components || !components->is_array()) return;
  // Records and JSON elements are paired by index, so this must run while m.Components still has
  // the order of the document. The second bound keeps the index inside the vector. The ID is
  // already filled in by then and serves only the log lines.
  for (size_t i = 0; i < components->size() && i < m.Components.size(); ++i)
    m.Components[i].Patches = readPatches(json::FindKey((*components)[i], "patches"), m.Components[i].ID);
}

void readSuite(Reader& r, Suite& s) {
  r.Read("id", s.ID);
  r.Read("name", s.Name);
  r.Read("description", s.Description);
  r.Read("business_lines", s.BusinessLines);
  r.Read("component_ids", s.ComponentIDs);
  r.Read("group", s.Group);
  r.Read("docs_url", s.DocsURL);
  r.Read("recommended", s.Recommended);
}


// A digest that cannot be right would fail every download of the package only after the
// whole transfer: the catalogue is refused up front instead.
Result<void> checkDigests(const Manifest& m) {
  // Stops at the first bad component. Only the components' own digests are looked at; patches are
  // not attached yet and have their own check in readPatches.
  for (const Component& c : m.Components)
    if (!c.SHA256.empty() && !isHexDigits(c.SHA256, 64))
      return Fail(Error(fmt::format("parse manifest: component {:?}: sha256 is not 64 hexadecimal digits", c.ID),
                        ErrorCode::Invalid));
  return {};
}

// Json is a parameter here and in the writers below so that nested values have the same type as
// the object they go into, which keeps ordered output ordered at every level.
template <typename Json>
Json stringsOrNull(const std::vector<std::string>& list) {
  if (list.empty()) return Json(nullptr);
  return Json(list);
}

// The write callback turns one item into the same Json type; the order of the list is kept.
template <typename Json, typename T, typename F>
Json listOrNull(const std::vector<T>& list, F write) {
  if (list.empty()) return Json(nullptr);
  Json out = Json::array();
  for (const T& item : list) out.push_back(write(item));
  return out;
}

template <typename Json>
Json writeSystemDep(const SystemDep& d) {
  Json j = Json::object();
  j["id"] = d.ID;
  j["name"] = d.Name;
  j["check"] = d.Check;
  j["install_url"] = d.InstallURL;
  j["guide"] = d.Guide;
  return j;
}

template <typename Json>
Json writeGuideStep(const GuideStep& s) {
  Json j = Json::object();
  j["title"] = s.Title;
  j["body"] = s.Body;
  j["action"] = s.Action;
  return j;
}

template <typename Json>
Json writeShortcut(const Shortcut& s) {
  Json j = Json::object();
  j["exe"] = s.Exe;
  j["name"] = s.Name;
  return j;
}

template <typename Json>
Json writePatch(const Patch& p) {
  Json j = Json::object();
  j["from"] = p.From;
  j["url"] = p.URL;
  j["size"] = p.Size;
  if (!p.SHA256.empty()) j["sha256"] = p.SHA256;
  return j;
}

template <typename Json>
Json writeComponent(const Component& c) {
  // The order of the assignments is the key order of ordered_json output: "id", then "name", and
  // so on. The sorted type puts "category" ahead of "id" whatever the order here.
  Json j = Json::object();
  j["id"] = c.ID;
  j["name"] = c.Name;
  j["description"] = c.Description;
  j["category"] = c.Category;
  j["platforms"] = stringsOrNull<Json>(c.Platforms);
  j["version"] = c.Version;
  j["url"] = c.URL;
  j["md5"] = c.MD5;
  if (!c.SHA256.empty()) j["sha256"] = c.SHA256;
  j["size"] = c.Size;
  // An initializer list holding one pair that starts with a string becomes an object, so this
  // gives {"type": ...} and not an array.
  j["install"] = Json{{"type", c.Install.Type}};
  j["target_dir"] = c.TargetDir;
  j["depends_on"] = stringsOrNull<Json>(c.DependsOn);
  if (c.Shortcut) j["shortcut"] = writeShortcut<Json>(*c.Shortcut);
  j["guide_steps"] = listOrNull<Json>(c.GuideSteps, writeGuideStep<Json>);
  j["docs_url"] = c.DocsURL;
  if (!c.SourceFile.empty()) j["_source_file"] = c.SourceFile;
  // listOrNull would write null for an empty list; this key has to be left out instead, so the
  // array is built by hand.
  if (!c.Patches.empty()) {
    Json patches = Json::array();
    for (const Patch& p : c.Patches) patches.push_back(writePatch<Json>(p));
    j["patches"] = std::move(patches);
  }
  return j;
}

template <typename Json>
Json writeSuite(const Suite& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["name"] = s.Name;
  j["description"] = s.Description;
  j["business_lines"] = stringsOrNull<Json>(s.BusinessLines);
  j["component_ids"] = stringsOrNull<Json>(s.ComponentIDs);
  if (!s.Group.empty()) j["group"] = s.Group;
  if (!s.DocsURL.empty()) j["docs_url"] = s.DocsURL;
  // False is expressed by leaving the key out, so the value written is always true.
  if (s.Recommended) j["recommended"] = true;
  return j;
}

template <typename Json>
Json writeManifest(const Manifest& m) {
  Json j = Json::object();
  j["manifest_version"] = m.ManifestVersion;
  j["updated_at"] = m.UpdatedAt;
  j["min_downloader_version"] = m.MinDownloaderVersion;
  j["docs_base"] = m.DocsBase;
  j["system_deps"] = listOrNull<Json>(m.SystemDeps, writeSystemDep<Json>);
  j["components"] = listOrNull<Json>(m.Components, writeComponent<Json>);
  j["suites"] = listOrNull<Json>(m.Suites, writeSuite<Json>);
  return j;
}

}  // namespace

Result<Manifest> Parse(std::string_view bytes) {
  // The parsed document is kept until the end of the function because the patches are read from it
  // after the Reader has finished.
  auto doc = json::ParseText(bytes);
  if (!doc) return Fail(Error::Wrap("parse manifest: ", doc.error(), ErrorCode::Invalid));

  Manifest m;
  Reader r(*doc, "Manifest");
  r.Read("manifest_version", m.ManifestVersion);
  r.Read("updated_at", m.UpdatedAt);
  r.Read("min_downloader_version", m.MinDownloaderVersion);
  r.Read("docs_base", m.DocsBase);
  r.ReadList<SystemDep>("system_deps", m.SystemDeps, readSystemDep);
  r.ReadList<Component>("components", m.Components, readComponent);
  r.ReadList<Suite>("suites", m.Suites, readSuite);
  // The reads above are not checked one by one, so no field may be relied on before this call has
  // succeeded.
  if (auto ok = r.Finish(); !ok)
    return Fail(Error::Wrap("parse manifest: ", ok.error(), ErrorCode::Invalid));

  // The field starts at 0, so a version that was never filled in is refused as well.
  if (m.ManifestVersion <= 0)
    return Fail(Error(fmt::format("unsupported manifest_version: {}", m.ManifestVersion), ErrorCode::Invalid));
  MV_TRY(checkDigests(m));
  // Runs last, so lines about dropped patches are logged only for a catalogue that passed the
  // other checks.
  readComponentPatches(*doc, m);
  return m;
}

// A linear scan in which the first of several equal ids wins. The pointer refers to an element of
// Components, so it must not be kept across UpsertComponent or RemoveComponent, which can move or
// destroy elements.
Component* Manifest::ComponentByID(std::string_view id) {
  for (Component& c : Components)
    if (c.ID == id) return &c;
  return nullptr;
}

// The other overload only searches, and its result becomes const again on return, so casting const
// away changes nothing in the manifest.
const Component* Manifest::ComponentByID(std::string_view id) const {
  return const_cast<Manifest*>(this)->ComponentByID(id);
}

// As with components, the pointer is valid only until Suites is changed in size.
Suite* Manifest::SuiteByID(std::string_view id) {
  for (Suite& s : Suites)
    if (s.ID == id) return &s;
  return nullptr;
}

const Suite* Manifest::SuiteByID(std::string_view id) const { return const_cast<Manifest*>(this)->SuiteByID(id); }

// With components a and b, upserting a new a keeps it first, while upserting c makes it the third.
// The whole record is replaced, so fields left empty in the argument end up empty in the catalogue
// too.
void Manifest::UpsertComponent(const Component& component) {
  if (Component* existing = ComponentByID(component.ID)) {
    *existing = component;
    return;
  }
  Components.push_back(component);
}

// A second component with the same id stays and is the one ComponentByID finds next. The id is not
// read after the erase, so it may view the ID of the component being removed.
bool Manifest::RemoveComponent(std::string_view id) {
  auto it = std::find_if(Components.begin(), Components.end(), [&](const Component& c) { return c.ID == id; });
  if (it == Components.end()) return false;
  Components.erase(it);
  return true;
}

// A component with an empty platform list is left out. The result holds copies, so changing them
// does not alter the catalogue.
std::vector<Component> Manifest::FilterWindows() const {
  std::vector<Component> out;
  for (const Component& c : Components)
    if (std::find(c.Platforms.begin(), c.Platforms.end(), "windows-x64") != c.Platforms.end()) out.push_back(c);
  return out;
}

// nlohmann finds these overloads by argument-dependent lookup, so they must stay in the namespace
// of the record types. Records nested in a component or manifest are written by the templates
// directly, which is why ordered output needs overloads only for the three outer types.
void to_json(nlohmann::json& j, const SystemDep& v) { j = writeSystemDep<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const GuideStep& v) { j = writeGuideStep<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const Shortcut& v) { j = writeShortcut<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const Install& v) { j = nlohmann::json{{"type", v.Type}}; }
void to_json(nlohmann::json& j, const Patch& v) { j = writePatch<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const Component& v) { j = writeComponent<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const Suite& v) { j = writeSuite<nlohmann::json>(v); }
void to_json(nlohmann::json& j, const Manifest& v) { j = writeManifest<nlohmann::json>(v); }
void to_json(nlohmann::ordered_json& j, const Component& v) { j = writeComponent<nlohmann::ordered_json>(v); }
void to_json(nlohmann::ordered_json& j, const Suite& v) { j = writeSuite<nlohmann::ordered_json>(v); }
void to_json(nlohmann::ordered_json& j, const Manifest& v) { j = writeManifest<nlohmann::ordered_json>(v); }

}  // namespace mv::manifest
