#pragma once
// The product catalogue: records with their JSON keys, reading (Parse) and the lookups and
// edits the service and the page rely on. Lists read as empty when absent and are written
// as null when empty; keys marked "omitted when empty" are left out then.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace mv::manifest {

struct SystemDep {
  std::string ID;          // "id"
  std::string Name;        // "name"
  std::string Check;       // "check"
  std::string InstallURL;  // "install_url"
  std::string Guide;       // "guide"
  bool operator==(const SystemDep&) const = default;
};

struct GuideStep {
  std::string Title;   // "title"
  std::string Body;    // "body"
  std::string Action;  // "action": "none" or "open_folder"
  bool operator==(const GuideStep&) const = default;
};

struct Shortcut {
  std::string Exe;   // "exe": relative to the target folder, "/" separated
  std::string Name;  // "name"
  bool operator==(const Shortcut&) const = default;
};

struct Install {
  std::string Type;  // "type": "unzip" or empty unpacks; "manual_link" copies the file
  bool operator==(const Install&) const = default;
};

//! A content patch that turns the installed tree of version From into the component's version.
struct Patch {
  std::string From;    // "from": the installed version it applies to
  std::string URL;     // "url"
  int64_t Size = 0;    // "size"
  std::string SHA256;  // "sha256", 64 hex digits or empty
  bool operator==(const Patch&) const = default;
};

struct Component {
  std::string ID;                       // "id", compared exactly
  std::string Name;                     // "name"
  std::string Description;              // "description"
  std::string Category;                 // "category"
  std::vector<std::string> Platforms;   // "platforms"
  std::string Version;                  // "version"
  std::string URL;                      // "url"
  std::string MD5;                      // "md5"
  std::string SHA256;                   // "sha256", optional (64 hex digits): omitted when empty
  int64_t Size = 0;                     // "size"
  manifest::Install Install;                    // "install"
  std::string TargetDir;                // "target_dir"
  std::vector<std::string> DependsOn;   // "depends_on"
  std::optional<manifest::Shortcut> Shortcut;   // "shortcut", omitted when empty
  std::vector<GuideStep> GuideSteps;    // "guide_steps"
  std::string DocsURL;                  // "docs_url"
  std::string SourceFile;               // "_source_file", omitted when empty
  std::vector<manifest::Patch> Patches;  // "patches", omitted when empty; malformed entries are dropped
  bool operator==(const Component&) const = default;
};

struct Suite {
  std::string ID;                          // "id"
  std::string Name;                        // "name"
  std::string Description;                 // "description"
  std::vector<std::string> BusinessLines;  // "business_lines"
  std::vector<std::string> ComponentIDs;   // "component_ids"
  std::string Group;                       // "group", omitted when empty
  std::string DocsURL;                     // "docs_url", omitted when empty
  bool Recommended = false;                // "recommended", omitted when false
  bool operator==(const Suite&) const = default;
};

struct Manifest {
  int64_t ManifestVersion = 0;          // "manifest_version", must be 1 or more
  std::string UpdatedAt;                // "updated_at"
  std::string MinDownloaderVersion;     // "min_downloader_version"
  std::string DocsBase;                 // "docs_base"
  std::vector<SystemDep> SystemDeps;    // "system_deps"
  std::vector<Component> Components;    // "components"
  std::vector<Suite> Suites;            // "suites"

  //! First component whose ID equals id exactly; points into the catalogue.
  Component* ComponentByID(std::string_view id);
  const Component* ComponentByID(std::string_view id) const;
  //! First suite whose ID equals id exactly.
  Suite* SuiteByID(std::string_view id);
  const Suite* SuiteByID(std::string_view id) const;
  //! Replaces the first component with the same ID in place, else appends a copy.
  void UpsertComponent(const Component& component);
  //! Removes the first component with that ID; false when there is none.
  bool RemoveComponent(std::string_view id);
  //! Copies of the components listing exactly "windows-x64", in catalogue order.
  std::vector<Component> FilterWindows() const;

  bool operator==(const Manifest&) const = default;
};

//! Decodes a catalogue. Fails with "parse manifest: %w" (the JSON reader's error as cause)
//! or "unsupported manifest_version: %d" when the version is 0 or negative, or
//! "parse manifest: component %q: sha256 is not 64 hexadecimal digits" for a "sha256" that is
//! neither empty nor 64 hex digits (either letter case). A "patches" entry that is not an
//! object with a non-empty "from" and "url", a size of 0 or more and a well-formed sha256 is
//! dropped with a log line: an older program ignores the key, and a bad patch must not cost
//! the whole catalogue.
Result<Manifest> Parse(std::string_view bytes);

// JSON forms with the catalogue's keys (ordered as the records declare them).
void to_json(nlohmann::json& j, const SystemDep& v);
void to_json(nlohmann::json& j, const GuideStep& v);
void to_json(nlohmann::json& j, const Shortcut& v);
void to_json(nlohmann::json& j, const Install& v);
void to_json(nlohmann::json& j, const Patch& v);
void to_json(nlohmann::json& j, const Component& v);
void to_json(nlohmann::json& j, const Suite& v);
void to_json(nlohmann::json& j, const Manifest& v);
void to_json(nlohmann::ordered_json& j, const Component& v);
void to_json(nlohmann::ordered_json& j, const Suite& v);
void to_json(nlohmann::ordered_json& j, const Manifest& v);

}  // namespace mv::manifest

namespace mv::productid {
//! The current id for a legacy component id ("phone_lab" -> "ai_station"), else id itself.
std::string Canonical(std::string_view id);
}  // namespace mv::productid

namespace mv::manifestdir {
//! Rewrites legacy ids in place: component ids, depends_on entries and suite component_ids.
//! Does nothing for a null manifest.
void NormalizeProductIDs(manifest::Manifest* manifest);
}  // namespace mv::manifestdir
