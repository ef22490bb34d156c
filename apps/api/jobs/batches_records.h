// The records of a historical batch and their JSON forms: the plan request a client posts, its
// sources, and the stored batch with its items and the versions they produced.
//
// Written compact with every key in declaration order, an absent optional as null. The request and
// its sources refuse keys they do not declare, also inside a stored batch; the stored batch, its
// items and versions ignore undeclared keys, so files written by a later build still read. A
// repeated key is refused everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace jobs::batches {

// The enumerators of these three enums stand in the same order as their names in the Enum
// specialisations below.
enum class Operation : std::uint8_t { transcribe, cleanup };
// start takes planned or paused to running. The runner ends in complete, while an error or a
// reopened service gives paused. Complete and canceled are final: start refuses both and cancel
// returns them unchanged.
enum class BatchState : std::uint8_t { planned, running, paused, complete, canceled };
// Planning yields queued or unavailable. start puts running and interrupted items back to queued,
// but leaves failed ones as they are, so a resume does not retry them.
enum class ItemState : std::uint8_t { queued, running, succeeded, failed, unavailable, interrupted, canceled };

// At most one of job_id and version_id may be set. With neither, the source stands for the
// recording's audio alone, which is enough to transcribe but makes a cleanup item unavailable.
struct Source {
  base::Uuid recording_id;
  std::optional<base::Uuid> job_id;
  std::optional<base::Uuid> version_id;
  friend bool operator==(const Source&, const Source&) = default;
};

struct PlanRequest {
  // Chosen by the client and used as the batch's own id and file name, which is what lets a
  // repeated plan be recognised.
  base::Uuid id;
  std::vector<Source> sources;
  Operation operation = Operation::transcribe;
  transcription::TranscriptionOptions options;
  // Required for a cleanup, where the command kind is refused; a transcription may leave it
  // absent.
  std::optional<cleanup::modes::ModeProfile> profile;
  friend bool operator==(const PlanRequest&, const PlanRequest&) = default;
};

struct Version {
  base::Uuid id;
  Source source;
  std::string input_hash;
  // What cached compares when it looks for a result to reuse.
  std::string fingerprint;
  std::string raw_text;
  std::string text;
  // source_text refuses a version without it, and takes the raw text from here rather than from
  // raw_text.
  std::optional<transcription::Transcript> transcript;
  std::optional<base::Uuid> reused_from;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

struct Item {
  Source source;
  ItemState state = ItemState::queued;
  // The message of the error that stopped planning for this item.
  std::optional<std::string> unavailable;
  std::string input_hash;
  // Stays empty when planning failed before it could be computed.
  std::string fingerprint;
  // Set when the source names a job or version, also for a transcription; input_hash covers it
  // only for a cleanup.
  std::optional<std::string> input_raw;
  std::optional<std::string> previous_text;
  bool reuse_available = false;
  std::optional<Version> version;
  // The message of a failed run or the interruption notice; a later success clears it.
  std::optional<std::string> error;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Batch {
  base::Uuid id;
  std::uint64_t created_at_ms = 0;
  BatchState state = BatchState::planned;
  PlanRequest request;
  // Taken at planning. start compares it with the current identity and refuses to run the batch
  // when they differ.
  base::json::Value execution_identity;
  std::vector<Item> items;
  // Counted at planning and 0 unless paid_work is set. It can also be 0 with paid_work set, when
  // all queued items have a reusable result; start still asks for the acknowledgement then.
  std::uint64_t likely_paid_items = 0;
  bool paid_work = false;
  std::string provider_model;
  friend bool operator==(const Batch&, const Batch&) = default;
};

}  // namespace jobs::batches

namespace base::json {

template <>
struct Enum<jobs::batches::Operation> {
  static constexpr std::array<std::string_view, 2> names = {"transcribe", "cleanup"};
};
template <>
struct Enum<jobs::batches::BatchState> {
  static constexpr std::array<std::string_view, 5> names = {"planned", "running", "paused", "complete", "canceled"};
};
template <>
struct Enum<jobs::batches::ItemState> {
  // Position ties name to value: succeeded is value 2 and the third name, so a new state must go
  // to the same place in both lists. These spellings are what stored files contain.
  static constexpr std::array<std::string_view, 7> names = {"queued",      "running",     "succeeded", "failed",
                                                            "unavailable", "interrupted", "canceled"};
};

template <>
struct Record<jobs::batches::Source> {
  using T = jobs::batches::Source;
  static constexpr std::string_view name = "Source";
  static constexpr auto fields =
      std::make_tuple(field("recording_id", &T::recording_id), field("job_id", &T::job_id, kNullWhenAbsent),
                      field("version_id", &T::version_id, kNullWhenAbsent));
};

template <>
struct Record<jobs::batches::PlanRequest> {
  using T = jobs::batches::PlanRequest;
  static constexpr std::string_view name = "PlanRequest";
  // plan measures and compares requests through this table. A member missing here would be neither
  // stored nor compared, and two different requests could pass as the same.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("sources", &T::sources), field("operation", &T::operation),
                      field("options", &T::options), field("profile", &T::profile, kNullWhenAbsent));
};

template <>
struct Record<jobs::batches::Version> {
  using T = jobs::batches::Version;
  static constexpr std::string_view name = "Version";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("source", &T::source), field("input_hash", &T::input_hash),
      field("fingerprint", &T::fingerprint), field("raw_text", &T::raw_text), field("text", &T::text),
      field("transcript", &T::transcript, kNullWhenAbsent), field("reused_from", &T::reused_from, kNullWhenAbsent),
      field("created_at_ms", &T::created_at_ms));
};

template <>
struct Record<jobs::batches::Item> {
  using T = jobs::batches::Item;
  static constexpr std::string_view name = "Item";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("source", &T::source), field("state", &T::state), field("unavailable", &T::unavailable, kNullWhenAbsent),
      field("input_hash", &T::input_hash), field("fingerprint", &T::fingerprint),
      field("input_raw", &T::input_raw, kNullWhenAbsent), field("previous_text", &T::previous_text, kNullWhenAbsent),
      field("reuse_available", &T::reuse_available), field("version", &T::version, kNullWhenAbsent),
      field("error", &T::error, kNullWhenAbsent));
};

template <>
struct Record<jobs::batches::Batch> {
  using T = jobs::batches::Batch;
  static constexpr std::string_view name = "Batch";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("created_at_ms", &T::created_at_ms), field("state", &T::state),
      field("request", &T::request), field("execution_identity", &T::execution_identity), field("items", &T::items),
      field("likely_paid_items", &T::likely_paid_items), field("paid_work", &T::paid_work),
      field("provider_model", &T::provider_model));
};

}  // namespace base::json

// The matching BASE_JSON_INSTANTIATE_CODEC lines stand in batches_store.cpp; a type added here
// needs its line there.
BASE_JSON_EXTERN_CODEC(jobs::batches::Batch);
BASE_JSON_EXTERN_CODEC(jobs::batches::PlanRequest);
