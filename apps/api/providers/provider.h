// The one speech-to-text interface of the service. The pipeline holds a list of providers, picks the
// one whose `info().provider` matches a job's selection, asks it whether a failure deserves an
// automatic retry and runs its transcription of a saved recording. Providers are shared and used
// from several threads at once; implementations keep their own state thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <utility>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/recording.h"
#include "apps/api/transcription/request.h"
#include "apps/api/transcription/saved_audio.h"
#include "base/json/document.h"

namespace providers {

// A saved recording handed to a provider; the record lives with the data model so the local runtime
// reads it without depending on the provider list.
using SavedAudio = transcription::SavedAudio;

// What a provider says about itself; returned by value, no I/O beyond asking for a key.
struct ProviderInfo {
  transcription::ExecutionLocation execution_location = transcription::ExecutionLocation::cloud;
  bool configured = false;
  bool available = false;
  transcription::ProviderId provider = transcription::ProviderId::openai;
};

// The live preview's result belongs to the local runtime; until it exists the interface carries it
// as a generic value.
using PreviewResult = base::json::Value;

using transcription::Result;

class TranscriptionProvider {
 public:
  virtual ~TranscriptionProvider() = default;

  virtual ProviderInfo info() const = 0;
  // May a job that failed with `error` be retried without the user asking?
  virtual bool automatic_retry(const transcription::ApiError& error) const = 0;
  // May an automatic retry start now (for example: is a local worker ready)?
  virtual bool automatic_retry_ready() const = 0;
  virtual void clear_preview() = 0;
  // Blocking. A stop request abandons the work (and any request in flight) as soon as it can.
  virtual Result<PreviewResult> preview(const SavedAudio& audio, const transcription::TranscriptionOptions& options,
                                        std::stop_token stop) = 0;
  // Blocking. A stop request abandons the work (and any request in flight) as soon as it can; the
  // result of an abandoned call is not used.
  virtual Result<transcription::Transcript> transcribe(const SavedAudio& audio,
                                                       const transcription::TranscriptionOptions& options,
                                                       std::stop_token stop) = 0;
};

}  // namespace providers
