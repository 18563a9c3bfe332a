#pragma once
// Installation of one downloaded component: the report the page shows, and the pieces the
// three branches (plugin, disk image, product) share.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/archive/progress.h"
#include "base/error.h"

namespace mv {

class Installation;
struct ServiceParts;
namespace manifest {
struct Manifest;
struct Component;
}  // namespace manifest

//! The report of one installation.
struct InstallStepResult {
  std::string ComponentID;         // "component_id"
  bool OK = false;                 // "ok"
  std::string Message;             // "message"
  std::string TargetDir;           // "target_dir"
  std::vector<std::string> Steps;  // "steps"
};

void to_json(nlohmann::json& j, const InstallStepResult& r);

namespace installcomponent {

//! What a branch works with; report is filled as the branch goes.
struct Context {
  ServiceParts& parts;
  Installation& installation;
  std::shared_ptr<const manifest::Manifest> catalogue;
  const manifest::Component& component;
  std::string installRoot;
  std::string packagePath;  // the job's ZipPath
  InstallStepResult report;
};

// Each branch returns the finished report, or an error. A failure after the job was touched
// leaves the job "done" / "安装失败" and the report (OK false, the error's text) in ctx.
Result<InstallStepResult> installPlugin(Context& ctx);
Result<InstallStepResult> installDiskImage(Context& ctx);
Result<InstallStepResult> installProduct(Context& ctx);

//! Job update at the start of unpacking or copying: "installing", percent 0, received 0.
void markInstalling(ServiceParts& parts, const std::string& id, const std::string& message);
//! Puts the job back to "done" / "安装失败" and closes the report with the error's text.
Error failInstall(Context& ctx, Error err);
//! Unpacker progress into the job; mapPercent turns the unpacker's percent into the bar's.
archives::Progress jobProgress(ServiceParts& parts, const std::string& id,
                               std::function<double(double)> mapPercent = {});

//! Removes the stamp before any file it vouches for changes, durably; a failure closes the
//! installation (failInstall) before anything was touched.
Result<void> dropStampFirst(Context& ctx, const std::string& folder, const std::string& key);
//! The last step of a successful placement: what was written under dataFolder reaches the disk,
//! then the stamp is written. Either failure closes the installation (failInstall): a stamp
//! must never name files that a power cut could still take away, and an install without its
//! stamp is not reported as done.
Result<void> settleAndStamp(Context& ctx, const std::string& dataFolder, const std::string& stampFolder,
                            const std::string& key, const std::string& installPath);

//! Copies source to destination in bounded memory, through "<destination>.part" so that a
//! failed copy never leaves a half-written file in place of an old one. Mode 0644.
Result<void> copyFile(const std::string& source, const std::string& destination);

}  // namespace installcomponent
}  // namespace mv
