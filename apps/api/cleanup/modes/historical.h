// The identity of historical text processing: what a batch records when it is planned and checks
// again before each cleanup, so that results made under other model settings are never mixed in.
// Any thread.
#pragma once

#include <cstdint>

#include <stop_token>
#include <string>

#include "apps/api/cleanup/custom/store.h"
#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"
#include "base/clock.h"
#include "base/json/document.h"

namespace cleanup::modes::historical {

// The prompt version of mode runs; a change makes every earlier historical result stale.
inline constexpr std::uint64_t kPromptVersion = 4;

// {"custom_models": the configured custom text models in their stored form, "prompt_version": 4}.
// A custom model file that cannot be read counts as no custom models, as it does for every model
// check; two identities are compared as JSON values.
base::json::Value historical_identity(const custom::CustomModels& models);

// The cleanup of one saved transcript by a Regular or Super profile, for a historical batch: the
// profile is checked, then run over `raw_text` as an attempt that is never stored, bounded by the
// profile's polishing time ("provider_timeout", retryable, when it passes) and by `stop`. The
// run's own errors are passed on unchanged. Blocks; any thread.
transcription::Result<std::string> run(const ModeProfile& profile, const std::string& raw_text,
                                       const transcription::Vocabulary& vocabulary, Processor& processor,
                                       const provider::Catalog& models, base::Clock& clock, std::stop_token stop);

}  // namespace cleanup::modes::historical
