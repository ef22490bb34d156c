// What the mode catalogue asks of the text-model providers: the list of selectable text models and
// whether a model may be given to a mode. `Selectable` (provider/selectable.h) implements `Catalog`.
// Any thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "apps/api/cleanup/custom/model.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace cleanup::provider {

// One selectable text model as the pages see it.
struct Choice {
  transcription::ModelSelection selection;
  bool configured = false;  // a usable key for its provider is found now
  transcription::ExecutionLocation execution_location = transcription::ExecutionLocation::cloud;
  std::optional<custom::Speeds> custom;  // a custom model's speeds; left out for a built-in
};

class Catalog {
 public:
  virtual ~Catalog() = default;
  // The selectable models in list order. Never fails; may read keys, so it blocks briefly.
  virtual std::vector<Choice> discovery() const = 0;
  // Success when the selection may be given to a mode, else `unsupported_model()` or the
  // provider's own error.
  virtual transcription::Result<void> assignable(const transcription::ModelSelection& selection) const = 0;
};

// "unsupported_capability" (422), not retryable: "Choose a supported text-processing model.".
transcription::ApiError unsupported_model();

}  // namespace cleanup::provider

template <>
struct base::json::Record<cleanup::provider::Choice> {
  using T = cleanup::provider::Choice;
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields =
      std::make_tuple(field("selection", &T::selection), field("configured", &T::configured),
                      field("execution_location", &T::execution_location), field("custom", &T::custom));
};
