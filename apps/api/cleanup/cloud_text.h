// The one text-model client: every rewrite of a transcript by a text model ends in
// `generate_with_options`. It refuses a model in cool-down and an oversized input before any
// network use, admits the request through the work account, hands local models to the local text
// store, and for the four cloud services builds the service's request, sends it and turns the
// answer into the model's text or an `ApiError` with a user-facing sentence.
//
// No request is retried here (only the admission waits, up to 250 ms). A 429 or 503 answer, and an
// in-band 429, cool the model down for the key that was used. Answers are capped at 1,000,000
// bytes, by declared length and while streaming. Redirects are never followed.
//
// Requests block their caller (see processor.h) and may run concurrently on one client, bounded by
// the work account's permits. Warm-ups run on the client's own threads, at most four at a time in
// the whole process; destroying the client stops them and joins its threads. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/cleanup/cooldowns.h"
#include "apps/api/cleanup/custom/store.h"
#include "apps/api/cleanup/interfaces/local_generator.h"
#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/interfaces/text_provider.h"
#include "apps/api/cleanup/text_request.h"
#include "apps/api/desktop_settings/cloud_check.h"
#include "apps/api/desktop_settings/credentials.h"
#include "apps/api/limits/work.h"
#include "base/http/client.h"
#include "base/runtime/thread_pool.h"
#include "base/sync/semaphore.h"

namespace cleanup {

// The largest answer body read from a cloud text service.
inline constexpr std::uint64_t kMaxAnswerBytes = 1'000'000;
// The largest `system` plus `input` a request may carry.
inline constexpr std::uint64_t kMaxInputBytes = 512 * 1024;
// How many warm-ups may run at once in the process.
inline constexpr std::uint64_t kWarmSlots = 4;

// The process-wide warm-up slots (`kWarmSlots` permits), shared by every client.
std::shared_ptr<base::sync::Semaphore> warm_slots();

// The service bases: QUILLO_OPENAI_BASE_URL, QUILLO_GEMINI_BASE_URL and QUILLO_XAI_BASE_URL (the
// same settings as the speech providers of those services) and QUILLO_OPENROUTER_BASE_URL; an
// unset or empty variable leaves the service's public API base.
TextBases text_bases(const desktop_settings::cloud_check::BaseUrls& configured);

struct CloudTextOptions {
  TextBases bases;
  std::shared_ptr<const custom::CustomModels> custom_models;                    // required
  std::shared_ptr<const desktop_settings::credentials::CredentialSource> keys;  // required
  std::shared_ptr<base::Clock> clock;                                           // required: cool-downs and durations
  // The local text store; without one, requests for the local models are refused.
  std::shared_ptr<LocalGenerator> local;
  // The account every request is admitted through (the mode and cleanup services attach the
  // pipeline's). Without one, `pipeline_account` is asked at each request.
  std::optional<limits::work::WorkAccount> budget;
  // The pipeline's account, opening the pipeline if needed; its error is the request's answer.
  std::function<transcription::Result<limits::work::WorkAccount>()> pipeline_account;
  std::shared_ptr<ResponseTimes> times = cleanup::response_times();
  std::shared_ptr<base::sync::Semaphore> warm_slots = cleanup::warm_slots();
};

class CloudText final : public Processor, public TextProvider {
 public:
  // Never fails: when the HTTP client cannot be built, cloud requests are refused instead.
  static std::shared_ptr<CloudText> create(CloudTextOptions options);
  ~CloudText() override;

  transcription::Result<std::string> generate(const transcription::ModelSelection& selection, std::string_view system,
                                              std::string_view input, std::stop_token stop = {}) override;
  transcription::Result<std::string> generate_mode(const transcription::ModelSelection& selection,
                                                   std::string_view system, std::string_view input, bool fast,
                                                   std::stop_token stop = {}) override;
  // The model's answer text, never empty, or the error of the first step that failed. `fast`
  // chooses the model's faster reasoning setting.
  transcription::Result<std::string> generate_with_options(const transcription::ModelSelection& selection,
                                                           std::string_view system, std::string_view input, bool fast,
                                                           std::stop_token stop = {});

  void warm(const transcription::ModelSelection& selection) override;
  bool cooling_down(const transcription::ModelSelection& selection) override;
  std::shared_ptr<ResponseTimes> response_times() override { return options_.times; }

  transcription::Result<std::vector<std::string>> clean(const transcription::ModelSelection& selection,
                                                        const std::vector<std::string>& spans,
                                                        std::stop_token stop = {}) override;

  // Cools the key down for `seconds`, clamped to 1 to 86,400.
  void cool_down(const std::string& key, std::uint64_t seconds) { cooldowns_.cool_down(key, seconds); }
  // The time left of the selection's cool-down under its current key, or none.
  std::optional<base::Clock::Duration> cooldown_remaining(const transcription::ModelSelection& selection);

 private:
  explicit CloudText(CloudTextOptions options);
  transcription::Result<std::string> send_cloud(const transcription::ModelSelection& selection, std::string_view system,
                                                std::string_view input, bool fast, base::Clock::Instant start,
                                                std::stop_token stop);
  std::optional<base::http::Header> current_header(transcription::ProviderId provider) const;
  bool known_model(const transcription::ModelSelection& selection) const;

  const CloudTextOptions options_;
  std::shared_ptr<base::http::Client> client_;  // null when it could not be built
  Cooldowns cooldowns_;
  base::runtime::ThreadPool warm_pool_;  // declared last: stopped and joined first
};

// The instruction text `clean` sends with the spans.
extern const std::string_view kCleanInstructions;

}  // namespace cleanup
