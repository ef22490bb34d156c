// A transcription job as stored and answered: its request, status (with the result or the error),
// retry bookkeeping and audio measurements. Plain values; the state machine lives in the stores and
// the pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace transcription {

// Its JSON names are listed by position in the Enum specialization below: value 0 is cloud, value
// 1 is self_hosted_server. Keep the two lists in step.
enum class ExecutionLocation : std::uint8_t { cloud, self_hosted_server };

// The recognized text with the model, place and languages recorded beside it. Cleaned text does
// not overwrite raw_text; it is held apart in CleanupResult.
struct Transcript {
  std::string raw_text;
  ModelSelection selection;
  ExecutionLocation execution_location = ExecutionLocation::cloud;
  InputLanguage input_language = InputLanguage::en;
  OutputLanguage output_language;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

namespace cleanup_result {
// States without data still define equality, because comparing two std::variant values needs it
// for every alternative.
struct Off {
  friend bool operator==(const Off&, const Off&) = default;
};
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Succeeded {
  std::string cleaned_text;
  // Separate from the transcript's own selection, so the text model and the speech model can both
  // be recorded.
  ModelSelection selection;
  friend bool operator==(const Succeeded&, const Succeeded&) = default;
};
// This error belongs to the cleanup alone: it sits inside a TranscriptionResult, whose transcript
// remains available beside it.
struct Failed {
  ApiError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace cleanup_result

// Exactly one cleanup state at a time, Off when default-constructed because it is the first
// alternative. Being a distinct type rather than an alias lets the JSON description below attach
// to it. The inherited constructors allow building it straight from a state, such as Pending{}.
struct CleanupResult
    : std::variant<cleanup_result::Off, cleanup_result::Pending, cleanup_result::Succeeded, cleanup_result::Failed> {
  using variant::variant;
};

// Exists only within a succeeded job status, yet its cleanup may still be pending or failed. A
// reader that needs the cleaned text must therefore check cleanup as well as the job's state.
struct TranscriptionResult {
  Transcript transcript;
  CleanupResult cleanup;
  friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

namespace job_status {
struct Queued {
  friend bool operator==(const Queued&, const Queued&) = default;
};
struct Transcribing {
  friend bool operator==(const Transcribing&, const Transcribing&) = default;
};
struct Succeeded {
  TranscriptionResult result;
  friend bool operator==(const Succeeded&, const Succeeded&) = default;
};
struct Failed {
  ApiError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace job_status

// Holds either a result or an error, never both, since they belong to different alternatives. A
// new job starts as Queued, the first alternative; moving another one to the front would change
// that default.
struct JobStatus
    : std::variant<job_status::Queued, job_status::Transcribing, job_status::Succeeded, job_status::Failed> {
  using variant::variant;
};

// One entry of RecognitionRecovery::failures, tying an error to the attempt number and the time it
// is recorded under.
struct RecognitionFailure {
  std::uint64_t attempt = 0;
  std::uint64_t at_ms = 0;
  ApiError error;
  friend bool operator==(const RecognitionFailure&, const RecognitionFailure&) = default;
};

// Retry bookkeeping kept beside the status, not in it, so failures of earlier attempts can stay on
// record whatever state the job is in.
struct RecognitionRecovery {
  std::uint64_t attempts_started = 0;
  std::optional<std::uint64_t> next_retry_at_ms;  // written as null when absent
  bool waiting_for_capacity = false;
  bool canceled = false;
  std::vector<RecognitionFailure> failures;
  friend bool operator==(const RecognitionRecovery&, const RecognitionRecovery&) = default;
};

// Sizes are in bytes and durations in milliseconds. removed_ms is stored as a value of its own,
// not computed here from input_ms and output_ms, so code that fills the record must set it too.
struct AudioPreparation {
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t input_ms = 0;
  std::uint64_t output_ms = 0;
  std::uint64_t removed_ms = 0;
  std::uint64_t preparation_ms = 0;
  friend bool operator==(const AudioPreparation&, const AudioPreparation&) = default;
};

// The defaulted equality covers every member, so two jobs differing only in updated_at_ms are
// unequal.
struct Job {
  base::Uuid id;
  TranscriptionRequest request;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  JobStatus status;
  // Absent is distinct from a default record: no value means no bookkeeping is held, while an
  // engaged one with attempts_started 0 is still written out.
  std::optional<RecognitionRecovery> recovery;
  std::optional<AudioPreparation> audio_preparation;
  friend bool operator==(const Job&, const Job&) = default;
};

}  // namespace transcription

namespace base::json {
template <>
struct Enum<transcription::ExecutionLocation> {
  static constexpr std::array<std::string_view, 2> names = {"cloud", "self_hosted_server"};
};
template <>
struct Record<transcription::Transcript> {
  using T = transcription::Transcript;
  static constexpr std::string_view name = "Transcript";
  // This order is the order of the written keys and also the positions of the array form, so
  // moving a field changes how arrays are read.
  static constexpr auto fields =
      std::make_tuple(field("raw_text", &T::raw_text), field("selection", &T::selection),
                      field("execution_location", &T::execution_location),
                      field("input_language", &T::input_language), field("output_language", &T::output_language));
};
template <>
struct Record<transcription::cleanup_result::Off> {
  static constexpr std::string_view name = "Off";
  // No fields of its own: the state name supplied by the Tagged description is all there is to
  // write.
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::cleanup_result::Pending> {
  static constexpr std::string_view name = "Pending";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::cleanup_result::Succeeded> {
  using T = transcription::cleanup_result::Succeeded;
  static constexpr std::string_view name = "Succeeded";
  static constexpr auto fields =
      std::make_tuple(field("cleaned_text", &T::cleaned_text), field("selection", &T::selection));
};
template <>
struct Record<transcription::cleanup_result::Failed> {
  using T = transcription::cleanup_result::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields = std::make_tuple(field("error", &T::error));
};
// Variant repeats the alternatives of CleanupResult's base and must list them in the same order,
// with one name for each. Because a held tag may be a number, position is part of the stored form:
// 2 means succeeded. Inserting or reordering states would give stored numbers another meaning.
template <>
struct Tagged<transcription::CleanupResult> {
  using Variant = std::variant<transcription::cleanup_result::Off, transcription::cleanup_result::Pending,
                               transcription::cleanup_result::Succeeded, transcription::cleanup_result::Failed>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "CleanupResult";
  static constexpr std::array<std::string_view, 4> names = {"off", "pending", "succeeded", "failed"};
  // Inside a stored succeeded status the tag may also be the variant's position.
  static constexpr bool integer_tag_when_held = true;
};
template <>
struct Record<transcription::TranscriptionResult> {
  using T = transcription::TranscriptionResult;
  static constexpr std::string_view name = "TranscriptionResult";
  static constexpr auto fields = std::make_tuple(field("transcript", &T::transcript), field("cleanup", &T::cleanup));
};
template <>
struct Record<transcription::job_status::Queued> {
  static constexpr std::string_view name = "Queued";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::job_status::Transcribing> {
  static constexpr std::string_view name = "Transcribing";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::job_status::Succeeded> {
  using T = transcription::job_status::Succeeded;
  static constexpr std::string_view name = "Succeeded";
  static constexpr auto fields = std::make_tuple(field("result", &T::result));
};
template <>
struct Record<transcription::job_status::Failed> {
  using T = transcription::job_status::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields = std::make_tuple(field("error", &T::error));
};
// The state name is read at status.state, as the test fixture does when it waits for a job to
// leave queued and transcribing. Cleanup states use the same key one level deeper, so "succeeded"
// here says nothing about the cleanup. Integer tags are not enabled for this type.
template <>
struct Tagged<transcription::JobStatus> {
  using Variant = std::variant<transcription::job_status::Queued, transcription::job_status::Transcribing,
                               transcription::job_status::Succeeded, transcription::job_status::Failed>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "JobStatus";
  static constexpr std::array<std::string_view, 4> names = {"queued", "transcribing", "succeeded", "failed"};
};
template <>
struct Record<transcription::RecognitionFailure> {
  using T = transcription::RecognitionFailure;
  static constexpr std::string_view name = "RecognitionFailure";
  static constexpr auto fields =
      std::make_tuple(field("attempt", &T::attempt), field("at_ms", &T::at_ms), field("error", &T::error));
};
template <>
struct Record<transcription::RecognitionRecovery> {
  using T = transcription::RecognitionRecovery;
  static constexpr std::string_view name = "RecognitionRecovery";
  // Only next_retry_at_ms is optional here, and its key stays in the output with null, unlike an
  // ApiError's absent retry_after_ms, whose key is dropped.
  static constexpr auto fields =
      std::make_tuple(field("attempts_started", &T::attempts_started),
                      field("next_retry_at_ms", &T::next_retry_at_ms, kNullWhenAbsent),
                      field("waiting_for_capacity", &T::waiting_for_capacity), field("canceled", &T::canceled),
                      field("failures", &T::failures));
};
template <>
struct Record<transcription::AudioPreparation> {
  using T = transcription::AudioPreparation;
  static constexpr std::string_view name = "AudioPreparation";
  static constexpr auto fields =
      std::make_tuple(field("input_bytes", &T::input_bytes), field("output_bytes", &T::output_bytes),
                      field("input_ms", &T::input_ms), field("output_ms", &T::output_ms),
                      field("removed_ms", &T::removed_ms), field("preparation_ms", &T::preparation_ms));
};
template <>
struct Record<transcription::Job> {
  using T = transcription::Job;
  static constexpr std::string_view name = "Job";
  // The two optional parts stand last because the array form is positional and they may be left
  // out of it. Stored jobs without them thus remain readable; a new required field placed after
  // them would upset that.
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("request", &T::request), field("created_at_ms", &T::created_at_ms),
      field("updated_at_ms", &T::updated_at_ms), field("status", &T::status),
      field("recovery", &T::recovery, kMayOmitInArray),
      field("audio_preparation", &T::audio_preparation, kMayOmitInArray));
};
}  // namespace base::json

// Compiled once, in records.cpp.
BASE_JSON_EXTERN_CODEC(transcription::Job);
// These declarations follow the specializations above, since a specialization must be declared
// before anything that would instantiate the general template for the same type.
BASE_JSON_EXTERN_CODEC(transcription::Transcript);
