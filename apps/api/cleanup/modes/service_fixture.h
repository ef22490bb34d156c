// Shared by the mode service tests: a service over a fresh folder with an in-memory job store, a
// scripted text client and a fake clock, and builders for jobs, profiles and requests.
#pragma once

#include <gtest/gtest.h>

#include "apps/api/cleanup/interfaces/job_access_fake.h"
#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "apps/api/cleanup/modes/service.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"

namespace cleanup::modes::testing {

// Every profile that profile_of fits with a model gets this same selection, so a test can compare
// against it or plant it in diagnostics.
inline const transcription::ModelSelection kModel{transcription::ProviderId::openai, "gpt-test"};

// Works on a copy of the default profile, so a test may change the result freely. Each kind but
// regular gets kModel; a kind missing from the defaults yields an empty profile rather than a test
// failure.
inline ModeProfile profile_of(ModeKind kind) {
  for (auto profile : ModeSettings::defaults().profiles)
    if (profile.kind == kind) {
      if (kind != ModeKind::regular) profile.text_model = kModel;
      return profile;
    }
  return {};
}

struct ServiceFixture {
  explicit ServiceFixture(std::map<std::string, std::string> variables = {}) : env(std::move(variables)) { reopen(); }

  // Stands for a restart: the old service is let go first, then a new one opens over the same
  // folder, jobs, models and clock. A processor given in `with` serves this opening only; the next
  // plain reopen goes back to the fake.
  void reopen(std::shared_ptr<Processor> with = nullptr) {
    service.reset();
    service::Options options;
    options.dir = dir.path() / "modes";
    options.jobs = jobs;
    options.processor = with ? with : processor;
    options.catalogue = *store::ModeService::open(options.dir, models, std::make_shared<account_sync::ChangeCounter>());
    options.models = models;
    options.clock = clock;
    // Limits see only the names in `env`, and a name not in the map reads as unset. The map is
    // copied here, so a later change to `env` counts from the next reopen.
    options.limits = limits::Limits::from([vars = env](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
    auto opened = service::ModeService::open_with(std::move(options));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    service = *opened;
  }

  // A succeeded job of a new recording with `text` as its raw transcript.
  transcription::Job job(std::string text = "hello there") {
    transcription::Job job;
    job.id = base::Uuid::v4();
    job.request.recording_id = base::Uuid::v4();
    job.request.idempotency_key = base::Uuid::v4();
    job.request.options.selection = {transcription::ProviderId::openai, "whisper-1"};
    job.request.options.output_language = transcription::output_language::Preserve{};
    job.request.options.cleanup = transcription::cleanup_policy::Off{};
    transcription::Transcript transcript;
    transcript.raw_text = std::move(text);
    transcript.selection = job.request.options.selection;
    transcript.output_language = transcription::output_language::Preserve{};
    job.status = transcription::job_status::Succeeded{{std::move(transcript), transcription::cleanup_result::Off{}}};
    // The service looks jobs up by id, so the job must be in the store before a test starts or
    // lists attempts on it.
    jobs->put(job);
    return job;
  }

  // Each call draws a new operation id, so sending two of these starts two attempts; to test a
  // repeat, send the same request object again.
  ProcessRequest request(const ModeProfile& profile, ContextSnapshot context = {}) {
    return ProcessRequest{base::Uuid::v4(), profile.id, profile.revision, std::move(context)};
  }

  std::filesystem::path job_dir(const base::Uuid& job_id) { return dir.path() / "modes" / job_id.to_string(); }

  // The attempt once it has left pending, read through the listing after each completion.
  ProcessingAttempt finished(const base::Uuid& job_id, const base::Uuid& attempt_id) {
    for (int pass = 0; pass < 200; ++pass) {
      // Subscribing comes before the listing, so a completion that lands between the read and the
      // wait still wakes the receiver. The wait uses real time, not the fake clock.
      auto receiver = service->subscribe();
      auto list = service->attempts(job_id);
      EXPECT_TRUE(list.has_value());
      if (!list) return {};
      for (auto& attempt : *list)
        if (attempt.id == attempt_id && !std::holds_alternative<attempt_state::Pending>(attempt.state)) return attempt;
      receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + base::testing::kWait, {});
    }
    ADD_FAILURE() << "the attempt never finished";
    return {};
  }

  // Members are destroyed in reverse order: the service, declared last, is released first, and the
  // folder it writes to goes last.
  base::testing::TempDir dir;
  std::map<std::string, std::string> env;
  std::shared_ptr<JobAccessFake> jobs = std::make_shared<JobAccessFake>();
  std::shared_ptr<ProcessorFake> processor = std::make_shared<ProcessorFake>();
  std::shared_ptr<provider::CatalogFake> models = std::make_shared<provider::CatalogFake>();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<service::ModeService> service;
};

}  // namespace cleanup::modes::testing
