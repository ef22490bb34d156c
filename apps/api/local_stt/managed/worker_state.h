// The published state of the speech worker, tagged by `state` in JSON. A ready worker also holds
// its process id and port in memory; they are left out of the JSON form but count for equality,
// so a restarted worker on another port is a change. Plain data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "base/json/codec.h"

namespace local_stt::managed {

namespace worker {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct MissingRuntime {
  std::string detail;  // a code of runtime_problem
  friend bool operator==(const MissingRuntime&, const MissingRuntime&) = default;
};
struct MissingWeights {
  std::string model;
  friend bool operator==(const MissingWeights&, const MissingWeights&) = default;
};
struct Starting {
  std::string model;
  std::uint64_t since_ms = 0;
  friend bool operator==(const Starting&, const Starting&) = default;
};
struct Ready {
  std::string model;
  std::string device;   // "CPU", or "metal GPU"
  std::string backend;  // "cpu" or "metal"
  std::uint64_t started_at_ms = 0;
  std::uint32_t restarts = 0;
  std::uint32_t pid = 0;   // not in JSON
  std::uint16_t port = 0;  // not in JSON
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Failed {
  std::string model;
  std::string error;  // a failure code
  std::uint32_t restarts = 0;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Stopping {
  std::string model;
  friend bool operator==(const Stopping&, const Stopping&) = default;
};
}  // namespace worker

struct WorkerState : std::variant<worker::Idle, worker::MissingRuntime, worker::MissingWeights, worker::Starting,
                                  worker::Ready, worker::Failed, worker::Stopping> {
  using variant::variant;
};

// The model a starting or ready worker serves; nothing in every other state.
const std::string* serving_model(const WorkerState& state);

}  // namespace local_stt::managed

namespace base::json {
template <>
struct Record<local_stt::managed::worker::Idle> {
  static constexpr std::string_view name = "Idle";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<local_stt::managed::worker::MissingRuntime> {
  using T = local_stt::managed::worker::MissingRuntime;
  static constexpr std::string_view name = "MissingRuntime";
  static constexpr auto fields = std::make_tuple(field("detail", &T::detail));
};
template <>
struct Record<local_stt::managed::worker::MissingWeights> {
  using T = local_stt::managed::worker::MissingWeights;
  static constexpr std::string_view name = "MissingWeights";
  static constexpr auto fields = std::make_tuple(field("model", &T::model));
};
template <>
struct Record<local_stt::managed::worker::Starting> {
  using T = local_stt::managed::worker::Starting;
  static constexpr std::string_view name = "Starting";
  static constexpr auto fields = std::make_tuple(field("model", &T::model), field("since_ms", &T::since_ms));
};
template <>
struct Record<local_stt::managed::worker::Ready> {
  using T = local_stt::managed::worker::Ready;
  static constexpr std::string_view name = "Ready";
  static constexpr auto fields =
      std::make_tuple(field("model", &T::model), field("device", &T::device), field("backend", &T::backend),
                      field("started_at_ms", &T::started_at_ms), field("restarts", &T::restarts));
};
template <>
struct Record<local_stt::managed::worker::Failed> {
  using T = local_stt::managed::worker::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields =
      std::make_tuple(field("model", &T::model), field("error", &T::error), field("restarts", &T::restarts));
};
template <>
struct Record<local_stt::managed::worker::Stopping> {
  using T = local_stt::managed::worker::Stopping;
  static constexpr std::string_view name = "Stopping";
  static constexpr auto fields = std::make_tuple(field("model", &T::model));
};
template <>
struct Tagged<local_stt::managed::WorkerState> {
  using Variant =
      std::variant<local_stt::managed::worker::Idle, local_stt::managed::worker::MissingRuntime,
                   local_stt::managed::worker::MissingWeights, local_stt::managed::worker::Starting,
                   local_stt::managed::worker::Ready, local_stt::managed::worker::Failed,
                   local_stt::managed::worker::Stopping>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "WorkerState";
  static constexpr std::array<std::string_view, 7> names = {"idle",     "missing_runtime", "missing_weights", "starting",
                                                            "ready",    "failed",          "stopping"};
};
}  // namespace base::json
