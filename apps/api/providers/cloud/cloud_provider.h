// The cloud speech adapters (OpenAI, Gemini, xAI): one CloudProvider per service, with its base
// URL, its 180-second deadline per transcription, its key source, its own HTTP client, the digest
// of the key that last completed a transcription, and for Gemini the per-recording upload locks
// and the cache of uploaded files. A transcription checks and prepares the audio before any
// request, streams it, and maps every failure to one ApiError.
//
// Thread-safe: one adapter runs several transcriptions at once, sharing its client; each mutex
// guards only copying or replacing its state, never a wait. `transcribe` blocks for the whole
// exchange; its stop token abandons it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/api/providers/cloud/response.h"
#include "apps/api/providers/cloud/upload.h"
#include "apps/api/desktop_settings/credentials.h"
#include "apps/api/providers/provider.h"
#include "base/clock.h"
#include "base/http/client.h"
#include "base/sync/gate.h"

namespace providers {
// Where the adapters take their keys: the key store (environment, then keychain).
using CredentialSource = desktop_settings::credentials::CredentialSource;
}  // namespace providers

namespace providers::cloud {

using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::chrono::seconds kTimeout{180};
inline constexpr std::uint64_t kChunkBytes = 8'388'608;
inline constexpr std::uint64_t kCheckpointLifetimeMs = 169'200'000;  // 47 hours

// What the adapters report to the rest of the service while they work: the latency stages and
// details of a recording, and the silence-trimmed copy of its audio (without that hook the
// prepared PCM copy is sent as it is).
struct Hooks {
  std::function<void(const base::Uuid& recording, std::string_view stage)> mark;
  std::function<void(const base::Uuid& recording, std::string_view name, base::json::Value value)> detail;
  // The PCM copy to send and what keeps it alive; nothing to send the saved file.
  struct Trimmed {
    std::filesystem::path path;
    std::uint64_t length = 0;
    std::shared_ptr<const void> keep;
  };
  std::function<std::optional<Trimmed>(const SavedAudio& audio)> trimmed;
};

class CloudProvider final : public TranscriptionProvider, public std::enable_shared_from_this<CloudProvider> {
 public:
  // A failed client build leaves the adapter without one; its transcriptions then fail.
  static std::shared_ptr<CloudProvider> with_source(transcription::ProviderId provider,
                                                    std::shared_ptr<const CredentialSource> source, std::string base,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<base::Clock> clock, Hooks hooks = {});

  // The trimmed key, none when the source has none or it is blank.
  std::optional<std::string> key() const;
  // The credential header's value and the digest of the key; none without a key or when the value
  // holds a non-ASCII byte or a control character.
  std::optional<std::pair<std::string, Digest>> credential() const;

  ProviderInfo info() const override;
  bool automatic_retry(const transcription::ApiError& error) const override;
  bool automatic_retry_ready() const override { return true; }
  void clear_preview() override {}
  Result<PreviewResult> preview(const SavedAudio& audio, const transcription::TranscriptionOptions& options,
                                std::stop_token stop) override;
  Result<transcription::Transcript> transcribe(const SavedAudio& audio,
                                               const transcription::TranscriptionOptions& options,
                                               std::stop_token stop) override;

  transcription::ProviderId provider() const { return provider_; }
  const std::string& base() const { return base_; }

  // Gemini's file store (the resumable upload and its checkpoint).
  struct Deadline {
    base::Clock::Instant at;
    std::stop_token stop;
  };
  Result<base::json::Value> gemini_file(upload::Upload& upload, const std::string& credential, const Deadline& deadline);
  // The record of the uploaded file, and whether it is one uploaded before (from the checkpoint).
  Result<std::pair<base::json::Value, bool>> resumable_file(const Digest& key, upload::Upload& upload,
                                                            const std::string& credential, const Deadline& deadline);
  void cache_file(const Digest& key, base::Clock::Instant instant, const base::json::Value& record);
  Result<std::string> file_url(std::string_view name) const;
  Result<std::string> upload_url(std::string_view location) const;

 private:
  CloudProvider() = default;
  Result<transcription::Transcript> execute(const SavedAudio& audio, const transcription::TranscriptionOptions& options,
                                            const Deadline& deadline);
  // One request under the deadline, answered as JSON or the error of its status.
  Result<base::json::Value> send_json(base::http::Request request, const Deadline& deadline);
  Result<Exchange> send(base::http::Request request, const Deadline& deadline);
  base::http::Request request(std::string method, std::string url, const std::string& credential) const;
  void mark(const base::Uuid& recording, std::string_view stage) const;

  std::string base_;
  std::chrono::milliseconds timeout_{kTimeout};
  std::shared_ptr<const CredentialSource> source_;
  std::shared_ptr<base::http::Client> client_;
  mutable std::mutex verified_mutex_;
  std::optional<Digest> verified_key_;
  std::mutex upload_locks_mutex_;
  std::map<std::filesystem::path, std::weak_ptr<base::sync::Gate>> upload_locks_;
  std::mutex file_cache_mutex_;
  std::map<Digest, std::pair<base::Clock::Instant, base::json::Value>> file_cache_;
  transcription::ProviderId provider_ = transcription::ProviderId::openai;
  std::shared_ptr<base::Clock> clock_;
  Hooks hooks_;
};

// The three adapters, openai, gemini, grok, sharing one key source. `bases` gives each its API
// base URL (see default_base).
std::vector<std::shared_ptr<TranscriptionProvider>> adapters_with(
    std::shared_ptr<const CredentialSource> source, const std::function<std::string(transcription::ProviderId)>& bases,
    std::shared_ptr<base::Clock> clock, Hooks hooks = {});
// The services' public API origins with their version paths.
std::string default_base(transcription::ProviderId provider);

}  // namespace providers::cloud
