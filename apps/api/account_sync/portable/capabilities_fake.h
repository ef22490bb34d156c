// Capabilities answered from tables the test fills, recording the language checks it was asked.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "apps/api/account_sync/portable/portable.h"

namespace account_sync::portable {

class FakeCapabilities : public Capabilities {
 public:
  // Models not in the tables are ready.
  std::map<std::string, Availability> speech;
  std::map<std::string, Availability> cleanup_models;
  // Option sets (speech model id, output translated) the language check refuses.
  std::vector<std::pair<std::string, bool>> refused;
  mutable int language_checks = 0;

  Availability transcription(const transcription::ModelSelection& selection) const override {
    auto it = speech.find(selection.model);
    return it == speech.end() ? Availability::ready : it->second;
  }
  Availability cleanup(const transcription::ModelSelection& selection) const override {
    auto it = cleanup_models.find(selection.model);
    return it == cleanup_models.end() ? Availability::ready : it->second;
  }
  bool languages(const transcription::TranscriptionOptions& options) const override {
    ++language_checks;
    const bool translated = std::holds_alternative<transcription::output_language::Translate>(options.output_language);
    for (const auto& [model, translation] : refused)
      if (options.selection.model == model && translated == translation) return false;
    return true;
  }
};

}  // namespace account_sync::portable
