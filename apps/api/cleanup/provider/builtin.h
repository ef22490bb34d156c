// The text models built into the application: five addressed directly, five through OpenRouter,
// each with the reasoning it is asked for in balanced and in fast processing. Constant; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "apps/api/cleanup/provider/reasoning.h"
#include "apps/api/transcription/request.h"

namespace cleanup::provider {

struct BuiltinModel {
  transcription::ProviderId provider;
  std::string_view model;
  Reasoning balanced;
  Reasoning fast;
};

// In list order: the direct models first, then the OpenRouter ones.
std::span<const BuiltinModel> builtin_models();

// The row whose provider and id equal the selection's byte for byte (case matters); never `local`.
std::optional<BuiltinModel> find_builtin(const transcription::ModelSelection& selection);
bool builtin(const transcription::ModelSelection& selection);

}  // namespace cleanup::provider
