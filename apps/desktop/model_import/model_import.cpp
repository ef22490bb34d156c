/*
 * Registers one operation whose handler runs in a fixed order: check the caller, read the
 * arguments, ask the recorder, find the runtime, show the dialog, ask the recorder again, import.
 * A step that fails ends the command with its error text, so the user sees no dialog for a request
 * that is already refused. Success and a canceled dialog both answer null.
 */
#include "apps/desktop/model_import/model_import.h"

#include <optional>
#include <string>

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "base/result.h"

namespace shell::model_import {
namespace {

using Json = base::json::Value;
using Runtime = local_stt::managed::ManagedRuntime;

std::expected<void, std::string> not_recording(Shell& state) {
  // A recorder whose status cannot be read refuses the import too: TRY passes that error on.
  if (TRY(state.capture.status()).active) return std::unexpected(std::string(kFinishRecording));
  return {};
}

// The runtime whose catalogue knows `model`.
std::expected<std::shared_ptr<Runtime>, std::string> runtime_of(api::Service& service, const std::string& model) {
  auto setup = service.setup();
  if (!setup) return std::unexpected(std::string(kSetupUnavailable));
  std::shared_ptr<Runtime> runtime = (*setup)->runtime();
  if (!runtime->catalogue_entry(model)) {
    // The text service is asked for only when the first catalogue lacks the id, so its failure
    // cannot stop the import of a speech model.
    auto text = service.local_text();
    if (!text) return std::unexpected(std::move(text).error().message);
    runtime = (*text)->managed();
  }
  if (!runtime->catalogue_entry(model)) return std::unexpected(std::string(kUnknownModel));
  return runtime;
}

Answer import_model(const Services& s, const security::Caller& caller, const Json& json, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  const auto args = TRY(records::read<records::ImportModel>(json));
  auto& state = *s.app->state;
  TRY(not_recording(state));
  auto runtime = TRY(runtime_of(*s.app->service, args.model));

  // The dialog runs the main thread's loop inside its own; this task waits for it to close. A shell
  // that is gone, or a shutdown before the dialog showed, shows none: as a dialog canceled at once.
  std::optional<platform::dialog::ChosenFile> chosen;
  const std::vector<platform::dialog::FileFilter> filters{{std::string(kWeightsFilter), {"bin", "gguf"}}};
  // The lambda writes `chosen` in this frame by reference, so it must not run once post_and_wait
  // has returned.
  auto shown = s.app->windows.post_and_wait([&] { chosen = s.dialog->choose(filters); },
                                            {*s.app->clock, base::Clock::Instant::max(), std::move(stop)});
  if (!shown || !chosen) return nullptr;
  if (!chosen->path) return std::unexpected(std::string(kSelectLocalFile));

  TRY(not_recording(state));
  auto imported = runtime->import_file(args.model, *chosen->path);
  if (!imported) return std::unexpected(std::move(imported).error().message);
  return nullptr;
}

}  // namespace

Operations operations(Services services) {
  // The handler shares ownership of this copy, so the application and the dialog live as long as
  // the operation does.
  auto s = std::make_shared<const Services>(std::move(services));
  Operations ops;
  ops["import_model"] = [s](const security::Caller& caller, const Json& args, std::stop_token stop) {
    return import_model(*s, caller, args, std::move(stop));
  };
  return ops;
}

}  // namespace shell::model_import
