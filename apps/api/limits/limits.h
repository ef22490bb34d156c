// The capacity limits of the local API service, read from the service's configuration. Nothing
// caches the record: each consumer reads it when it is created and keeps its own copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "apps/api/transcription/error.h"

namespace limits {

struct Limits {
  std::uint64_t storage_bytes = 21'474'836'480;
  std::uint64_t device_storage_bytes = 5'368'709'120;
  std::uint64_t max_storage_entries = 50'000;
  std::uint64_t upload_concurrency = 4;
  std::uint64_t device_upload_concurrency = 2;
  std::uint64_t max_pending_jobs = 32;
  std::uint64_t device_max_pending_jobs = 8;
  std::uint64_t max_jobs = 10'000;
  std::uint64_t work_concurrency = 4;
  std::uint64_t device_work_concurrency = 2;
  std::chrono::seconds upload_idle{30};
  std::chrono::seconds work_timeout{900};

  friend bool operator==(const Limits&, const Limits&) = default;

  // The twelve QUILLO_ limit variables, defaults for those not set. The first malformed or
  // out-of-range value refuses the whole record with an "invalid_request" error naming it.
  // The same over any source of variables (nullopt: not set). Bytes are passed unchanged.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  static std::expected<Limits, transcription::ApiError> from(const Lookup& lookup);
};


// A decimal count as the limit variables write it: an optional "+", digits only, nothing trimmed,
// at most 2^64 - 1. Nothing for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text);

bool valid_utf8(std::string_view text);

}  // namespace limits
