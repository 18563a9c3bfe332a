/*
 * Builds the shared state so that job changes flow to the shell as events, and fetches a catalogue
 * on demand, the loaded one first.
 */
#include "core/service/parts/service_parts.h"

#include "core/service/parts/catalogue_loading.h"
#include "platform/desktop_handover.h"

namespace mv {

ServiceParts::ServiceParts(std::string embeddedCatalogue)
    : catalogue(std::move(embeddedCatalogue)),
      jobs([this](const JobState& job) {
        // With no app attached, the change is dropped and only the table keeps it.
        if (shell.app) shell.app->Emit("dl:progress", nlohmann::json(job));
      }),
      desktop(platform::MakeDesktopHandover()) {}

Result<std::shared_ptr<const manifest::Manifest>> ServiceParts::CurrentCatalogue() {
  if (auto loaded = catalogue.Current()) return loaded;
  return catalogueloading::LoadDefault(catalogue);
}

}  // namespace mv
