// The identity of historical text processing: what a batch records when it is planned and checks
// again before each cleanup, so that results made under other model settings are never mixed in.
// Any thread.
#pragma once

#include <cstdint>

#include "apps/api/cleanup/custom/store.h"
#include "base/json/document.h"

namespace cleanup::modes::historical {

// The prompt version of mode runs; a change makes every earlier historical result stale.
inline constexpr std::uint64_t kPromptVersion = 4;

// {"custom_models": the configured custom text models in their stored form, "prompt_version": 4}.
// A custom model file that cannot be read counts as no custom models, as it does for every model
// check; two identities are compared as JSON values.
base::json::Value historical_identity(const custom::CustomModels& models);

}  // namespace cleanup::modes::historical
