// The version-one wrapper of every JSON body under /api/v1: {"api_version":"1","data":...} for
// requests and success answers, {"api_version":"1","error":...} for error answers.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "apps/api/transcription/error.h"
#include "base/json/codec.h"

namespace transcription {

enum class ApiVersion : std::uint8_t { v1 };

template <class T>
struct Envelope {
  ApiVersion api_version = ApiVersion::v1;
  T data{};
};

template <class T>
Envelope<T> wrap(T data) {
  return Envelope<T>{ApiVersion::v1, std::move(data)};
}

struct ErrorEnvelope {
  ApiVersion api_version = ApiVersion::v1;
  ApiError error;
};

// `head` (the version and the payload's key) followed by the payload's compact JSON, written
// straight into one buffer.
template <class T>
std::string versioned_text(std::string_view head, const T& payload) {
  std::string out;
  out.reserve(128);
  out.append(head);
  base::json::append_text(out, payload);
  out.push_back('}');
  return out;
}

// Compact JSON of a success envelope around `data`.
template <class T>
std::string envelope_text(const T& data) {
  return versioned_text(R"({"api_version":"1","data":)", data);
}

std::string error_envelope_text(const ApiError& error);

}  // namespace transcription

template <>
struct base::json::Enum<transcription::ApiVersion> {
  static constexpr std::array<std::string_view, 1> names = {"1"};
};

template <class T>
struct base::json::Record<transcription::Envelope<T>> {
  using E = transcription::Envelope<T>;
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields = std::make_tuple(field("api_version", &E::api_version), field("data", &E::data));
};

template <>
struct base::json::Record<transcription::ErrorEnvelope> {
  using E = transcription::ErrorEnvelope;
  static constexpr std::string_view name = "ErrorEnvelope";
  static constexpr auto fields = std::make_tuple(field("api_version", &E::api_version), field("error", &E::error));
};
