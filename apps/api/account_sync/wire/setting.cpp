/*
 * Converts settings to and from JSON and maps each key to its name and fixed record id.
 * Setting::decode resolves the key first; the key then selects either a closed list of strings or
 * one of the nested decoders, whose failures pass through unchanged. Output and Model also serve
 * transcripts, so a change to their rules reaches those as well. Encoding trusts that the value
 * held belongs to the key, a pairing that only Setting::decode establishes here.
 */
#include "apps/api/account_sync/wire/setting.h"

#include "apps/api/account_sync/wire/text.h"
#include "base/result.h"

namespace account_sync::wire {

namespace {

using json::fail;
using json::Read;

constexpr const auto& kKeyNames = base::json::Enum<SettingKey>::names;

// The level is kept as text in Cleanup::Enabled, so this list is what limits it when decoding.
constexpr std::array<std::string_view, 6> kReasoning = {"provider_default", "off", "minimal", "low", "medium", "high"};

// A failure to read the member as a string keeps the reader's own code; a string outside the list
// gives "unexpected_value".
Read<std::string> member_one_of(const json::Value& object, std::string_view name,
                                std::initializer_list<std::string_view> names) {
  auto text = TRY(json::string(object, name));
  return one_of(text, names);
}

std::string_view rewrite_name(cleanup::modes::style::Rewrite r) {
  using cleanup::modes::style::Rewrite;
  switch (r) {
    case Rewrite::light:
      return "light";
    case Rewrite::polished:
      return "polished";
    case Rewrite::concise:
      return "concise";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new one is left out.
  return "polished";
}

std::string_view layout_name(cleanup::modes::style::Layout l) {
  return l == cleanup::modes::style::Layout::single_line ? "single_line" : "automatic";
}

}  // namespace

// Returns an owned copy, so the result does not depend on the JSON value it was read from. Case
// matters: "EN" does not match "en".
Read<std::string> one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (text == name) return std::string(text);
  return fail("unexpected_value");
}

std::string_view key_name(SettingKey key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// An unknown name is an empty result, not a failure; Setting::decode turns it into
// "unknown_setting".
std::optional<SettingKey> parse_setting_key(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i)
    if (kKeyNames[i] == name) return static_cast<SettingKey>(i);
  return std::nullopt;
}

// Bytes 6 and 8 carry the UUID version 4 and variant bits; the last byte is the key's position
// from 1. Cleanup has index 5, so its id ends in 06. Inserting a key before others would shift
// their ids, and records already written under the old ids would no longer match.
base::Uuid setting_id(SettingKey key) {
  base::Uuid id;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  id.bytes[15] = static_cast<std::uint8_t>(static_cast<std::size_t>(key) + 1);
  return id;
}

// Compares whole ids, so an id that merely ends in 06 is not taken for the cleanup setting.
std::optional<SettingKey> setting_key_from_id(const base::Uuid& id) {
  for (auto key : kSettingKeys)
    if (setting_id(key) == id) return key;
  return std::nullopt;
}

bool is_setting_id(const base::Uuid& id) { return setting_key_from_id(id).has_value(); }

Read<Output> Output::decode(const json::Value& value) {
  // The mode is read first because it decides whether `language` belongs to the object.
  const json::Value* mode = json::find(value, "mode");
  if (mode == nullptr || !mode->is_string()) return fail("unexpected_value");
  const auto& text = mode->get_ref<const std::string&>();
  if (text == "preserve") {
    TRY(json::object(value, {"mode"}));
    // A default Output has no translation language, which is how "preserve" is held.
    return Output{};
  }
  if (text != "translate") return fail("unexpected_value");
  TRY(json::object(value, {"mode", "language"}));
  return Output{TRY(member_one_of(value, "language", {"en", "he"}))};
}

// Mode and language both come from translate_to, so the two cannot contradict each other.
json::Value Output::encode() const {
  json::Value out = json::Value::object();
  out["mode"] = translate_to ? "translate" : "preserve";
  if (translate_to) out["language"] = *translate_to;
  return out;
}

// Accepts 1 to 256 bytes of ASCII letters, digits and - . / : _ ~, starting with a letter or
// digit. "a/b-1.5:x" passes; "/a", "a/", "a//b" and "a..b" fail.
bool safe_model_id(std::string_view text) {
  if (text.empty() || text.size() > 256) return false;
  // Explicit ranges do not depend on the locale, and bytes of non-ASCII characters fall outside
  // them whether char is signed or not.
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(text[0])) return false;
  for (char c : text)
    if (!alnum(c) && c != '-' && c != '.' && c != '/' && c != ':' && c != '_' && c != '~') return false;
  if (text.find("..") != std::string_view::npos) return false;
  if (text.find("//") != std::string_view::npos || text.back() == '/') return false;
  return true;
}

// Only the form of the model id is checked, not whether the provider offers such a model.
Read<Model> Model::decode(const json::Value& value) {
  TRY(json::object(value, {"provider", "model"}));
  Model out;
  out.provider = TRY(member_one_of(value, "provider", {"openai", "gemini", "grok", "local", "openrouter"}));
  auto model = TRY(json::string(value, "model"));
  if (!safe_model_id(model)) return fail("unsafe_model_id");
  out.model = std::string(model);
  return out;
}

json::Value Model::encode() const { return json::Value{{"model", model}, {"provider", provider}}; }

Read<Cleanup> Cleanup::decode(const json::Value& value) {
  const json::Value* mode = json::find(value, "mode");
  if (mode == nullptr || !mode->is_string()) return fail("unexpected_value");
  const auto& text = mode->get_ref<const std::string&>();
  // As with Output, the mode decides the member list, and a default Cleanup stands for "off".
  if (text == "off") {
    TRY(json::object(value, {"mode"}));
    return Cleanup{};
  }
  if (text != "enabled") return fail("unexpected_value");
  TRY(json::object(value, {"mode", "selection", "reasoning"}));
  Enabled enabled;
  enabled.selection = TRY(Model::decode(value["selection"]));
  auto reasoning = TRY(json::string(value, "reasoning"));
  bool known = false;
  for (auto level : kReasoning) known = known || level == reasoning;
  if (!known) return fail("unexpected_value");
  enabled.reasoning = std::string(reasoning);
  return Cleanup{std::move(enabled)};
}

json::Value Cleanup::encode() const {
  if (!enabled) return json::Value{{"mode", "off"}};
  return json::Value{
      {"mode", "enabled"}, {"selection", enabled->selection.encode()}, {"reasoning", enabled->reasoning}};
}

Read<Polish> Polish::decode(const json::Value& value) {
  using cleanup::modes::style::Layout;
  using cleanup::modes::style::Rewrite;
  TRY(json::object(value, {"instructions", "formatting"}));
  Polish out;
  auto instructions = TRY(json::string(value, "instructions"));
  // The limit counts bytes, not characters. Passing false to blank() lets a text of only U+FEFF
  // through, whereas dictionary_text refuses it.
  if (instructions.empty() || instructions.size() > 16384 || instructions.find('\0') != std::string_view::npos ||
      blank(instructions, false))
    return fail("invalid_polish_instructions");
  out.instructions = std::string(instructions);
  const json::Value& f = value["formatting"];
  // The nested object has its own member list, checked after the instructions; when both are
  // wrong, the instructions' code is returned.
  TRY(json::object(f, {"rewrite", "layout", "lists", "remove_fillers", "self_corrections", "spoken_punctuation"}));
  auto rewrite = TRY(member_one_of(f, "rewrite", {"light", "polished", "concise"}));
  // member_one_of has already limited the text to three names, so the last branch can only mean
  // "polished".
  out.formatting.rewrite = rewrite == "light"     ? Rewrite::light
                           : rewrite == "concise" ? Rewrite::concise
                                                  : Rewrite::polished;
  auto layout = TRY(member_one_of(f, "layout", {"automatic", "single_line"}));
  out.formatting.layout = layout == "single_line" ? Layout::single_line : Layout::automatic;
  out.formatting.lists = TRY(json::boolean(f, "lists"));
  out.formatting.remove_fillers = TRY(json::boolean(f, "remove_fillers"));
  out.formatting.self_corrections = TRY(json::boolean(f, "self_corrections"));
  out.formatting.spoken_punctuation = TRY(json::boolean(f, "spoken_punctuation"));
  return out;
}

json::Value Polish::encode() const {
  return json::Value{{"instructions", instructions},
                     {"formatting",
                      {{"rewrite", rewrite_name(formatting.rewrite)},
                       {"layout", layout_name(formatting.layout)},
                       {"lists", formatting.lists},
                       {"remove_fillers", formatting.remove_fillers},
                       {"self_corrections", formatting.self_corrections},
                       {"spoken_punctuation", formatting.spoken_punctuation}}}};
}

Read<Setting> Setting::decode(const json::Value& value) {
  TRY(json::object(value, {"kind", "key", "value"}));
  TRY(json::literal(value, "kind", "setting"));
  auto name = TRY(json::string(value, "key"));
  auto key = parse_setting_key(name);
  if (!key) return fail("unknown_setting");
  const json::Value& v = value["value"];
  Setting out;
  out.key = *key;
  // Each case must store the variant alternative that belongs to its key, since nothing later
  // compares the two. The string keys read the member by name from `value`; the others pass the
  // nested `v` to their decoder.
  switch (*key) {
    case SettingKey::ui_language:
      out.value = TRY(member_one_of(value, "value", {"en", "he"}));
      break;
    case SettingKey::input_language:
      out.value = TRY(member_one_of(value, "value", {"en", "he", "mixed"}));
      break;
    case SettingKey::dictation_mode:
      out.value = TRY(member_one_of(value, "value", {"regular", "super", "command"}));
      break;
    case SettingKey::delivery:
      out.value = TRY(member_one_of(value, "value", {"raw", "dictionary", "cleaned"}));
      break;
    case SettingKey::theme:
      out.value = TRY(member_one_of(value, "value", {"system", "light", "dark"}));
      break;
    case SettingKey::output_language:
      out.value = TRY(Output::decode(v));
      break;
    case SettingKey::transcription_model:
      out.value = TRY(Model::decode(v));
      break;
    case SettingKey::cleanup:
      out.value = TRY(Cleanup::decode(v));
      break;
    case SettingKey::polish_instructions:
      out.value = TRY(Polish::decode(v));
      break;
  }
  return out;
}

json::Value Setting::encoded_value() const {
  return std::visit(
      [](const auto& v) -> json::Value {
        // The test must be made at compile time: std::string has no encode(), so an ordinary if
        // would not compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
          return json::Value(v);
        else
          return v.encode();
      },
      value);
}

json::Value Setting::encode() const {
  return json::Value{{"kind", "setting"}, {"key", key_name(key)}, {"value", encoded_value()}};
}

}  // namespace account_sync::wire
