// Synced settings: the nine setting keys with their fixed record ids, one setting's data, and the
// value forms (output language, model selection, cleanup choice, polishing instructions). Decoders
// check in a fixed order and return the first code; encoders never validate. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/cleanup/modes/style/formatting.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::wire {

// One of two to six fixed names, compared byte for byte. Code: "unexpected_value".
[[nodiscard]] json::Read<std::string> one_of(std::string_view text, std::initializer_list<std::string_view> names);

// In key order: the order of the table and of maps keyed by setting key.
enum class SettingKey : std::uint8_t {
  ui_language,
  input_language,
  output_language,
  transcription_model,
  dictation_mode,
  cleanup,
  delivery,
  theme,
  polish_instructions,
};
inline constexpr std::array<SettingKey, 9> kSettingKeys = {
    SettingKey::ui_language,        SettingKey::input_language,
    SettingKey::output_language,    SettingKey::transcription_model,
    SettingKey::dictation_mode,     SettingKey::cleanup,
    SettingKey::delivery,           SettingKey::theme,
    SettingKey::polish_instructions};

std::string_view key_name(SettingKey key);
std::optional<SettingKey> parse_setting_key(std::string_view name);
// 00000000-0000-4000-8000-00000000000N, N the key's position from 1.
base::Uuid setting_id(SettingKey key);
std::optional<SettingKey> setting_key_from_id(const base::Uuid& id);
bool is_setting_id(const base::Uuid& id);

struct Output {
  // Empty while the spoken language is kept ("preserve"); else the translation's language.
  std::optional<std::string> translate_to;
  [[nodiscard]] static json::Read<Output> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Output&, const Output&) = default;
};

struct Model {
  std::string provider;
  std::string model;
  [[nodiscard]] static json::Read<Model> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Model&, const Model&) = default;
};

bool safe_model_id(std::string_view text);

struct Cleanup {
  // None while cleanup is off.
  struct Enabled {
    Model selection;
    std::string reasoning;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  std::optional<Enabled> enabled;
  [[nodiscard]] static json::Read<Cleanup> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Cleanup&, const Cleanup&) = default;
};

struct Polish {
  std::string instructions;
  cleanup::modes::style::Formatting formatting;
  [[nodiscard]] static json::Read<Polish> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Polish&, const Polish&) = default;
};

struct Setting {
  // The string-valued keys keep their text; the others their record.
  using Value = std::variant<std::string, Output, Model, Cleanup, Polish>;
  SettingKey key = SettingKey::ui_language;
  Value value;

  [[nodiscard]] static json::Read<Setting> decode(const json::Value& value);
  json::Value encode() const;
  // The value alone in the key's value form.
  json::Value encoded_value() const;
  friend bool operator==(const Setting&, const Setting&) = default;
};

}  // namespace account_sync::wire

// The keys' wire names, in declaration order: also the stored form of a key.
template <>
struct base::json::Enum<account_sync::wire::SettingKey> {
  static constexpr std::array<std::string_view, 9> names = {
      "ui_language", "input_language", "output_language", "transcription_model", "dictation_mode",
      "cleanup",     "delivery",       "theme",           "polish_instructions"};
};
