// The records of the user's custom text models: one model with its reasoning settings and its
// OpenRouter host choice, the pair of settings the model list shows, one OpenRouter host, and the
// body of the host listing. Compact JSON in declaration order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/provider/reasoning.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace cleanup::custom {

using provider::Reasoning;

struct CustomModel {
  transcription::ProviderId provider = transcription::ProviderId::openai;
  std::string model;
  Reasoning fast = Reasoning::provider_default;
  Reasoning balanced = Reasoning::provider_default;
  std::vector<std::string> only_hosts;    // empty: no restriction
  std::vector<std::string> ignore_hosts;  // empty: none avoided
  friend bool operator==(const CustomModel&, const CustomModel&) = default;
};

struct Speeds {
  Reasoning fast = Reasoning::provider_default;
  Reasoning balanced = Reasoning::provider_default;
  friend bool operator==(const Speeds&, const Speeds&) = default;
};

struct Host {
  std::string tag;  // what only_hosts and ignore_hosts hold
  std::string name;
  std::optional<double> uptime;  // over the last 30 minutes, as OpenRouter reports it
  std::optional<std::string> quantization;
  friend bool operator==(const Host&, const Host&) = default;
};

struct HostQuery {
  std::string model;
};

}  // namespace cleanup::custom

template <>
struct base::json::Record<cleanup::custom::CustomModel> {
  using T = cleanup::custom::CustomModel;
  static constexpr std::string_view name = "CustomModel";
  static constexpr auto fields =
      std::make_tuple(field("provider", &T::provider), field("model", &T::model), field("fast", &T::fast),
                      field("balanced", &T::balanced), field("only_hosts", &T::only_hosts, kDefaultWhenAbsent),
                      field("ignore_hosts", &T::ignore_hosts, kDefaultWhenAbsent));
};

template <>
struct base::json::Record<cleanup::custom::Speeds> {
  using T = cleanup::custom::Speeds;
  static constexpr std::string_view name = "Speeds";
  static constexpr auto fields = std::make_tuple(field("fast", &T::fast), field("balanced", &T::balanced));
};

template <>
struct base::json::Record<cleanup::custom::Host> {
  using T = cleanup::custom::Host;
  static constexpr std::string_view name = "Host";
  static constexpr auto fields =
      std::make_tuple(field("tag", &T::tag), field("name", &T::name), field("uptime", &T::uptime, kNullWhenAbsent),
                      field("quantization", &T::quantization, kNullWhenAbsent));
};

template <>
struct base::json::Record<cleanup::custom::HostQuery> {
  using T = cleanup::custom::HostQuery;
  static constexpr std::string_view name = "HostQuery";
  static constexpr auto fields = std::make_tuple(field("model", &T::model));
};
