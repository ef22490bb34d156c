/*
 * Translates between plain JSON and Firestore's typed JSON, and between plain objects and the
 * account, stored-record and receipt structures. Typed JSON has to pass through fields or
 * decode_value first, because the document decoders below look up plain members; in the other
 * direction stored_fields yields a plain object that still needs encode_fields or encode_value.
 * Malformed typed values turn into null rather than an error, so a bad value in a required member
 * is caught by the document decoders' own type checks. Nothing is kept between calls.
 */
#include "apps/api/account_sync/firestore/codec.h"

#include <charconv>
#include <limits>

namespace account_sync::firestore {

namespace {

// "+"? digits, as an unsigned 64-bit value.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is removed by hand. The check on the
  // next line then refuses a second sign, as in "++7" or "+-7", and a lone "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing end with the end of the text refuses trailing characters: "12a" parses as 12 but
  // stops at the "a". A value above 2^64-1 sets ec instead.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// ("+" or "-")? digits, as a signed 64-bit value.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  // The digits are read unsigned because the magnitude of the smallest signed value,
  // 9223372036854775808, does not fit in std::int64_t.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > limit + 1) return std::nullopt;
  // This one magnitude is returned directly, since negating it as a signed value would overflow.
  // Smaller magnitudes can be cast and then negated.
  if (magnitude == limit + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string Names::root() const { return "projects/" + project_id + "/databases/(default)/documents"; }
// The uid is inserted unescaped, so it must already have passed checked_uid; a "/" in it would add
// a path segment and name a different document.
std::string Names::account() const { return root() + "/users/" + uid; }
std::string Names::child(std::string_view collection, const base::Uuid& id) const {
  return account() + "/" + std::string(collection) + "/" + id.to_string();
}

std::optional<std::string> checked_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 128 || uid.find('/') != std::string_view::npos || uid == "." || uid == "..")
    return std::nullopt;
  // The two tests may match the same characters, so "__" and "___" are refused as well as "__a__",
  // while "__a" passes.
  if (uid.starts_with("__") && uid.ends_with("__")) return std::nullopt;
  return std::string(uid);
}

// Wraps each value in an object whose single member names its type, recursing into arrays and
// objects. For example, {"a":[true]} becomes a mapValue whose field "a" is an arrayValue holding
// one booleanValue.
json::Value encode_value(const json::Value& plain) {
  switch (plain.type()) {
    case json::Value::value_t::null:
      return json::Value{{"nullValue", nullptr}};
    case json::Value::value_t::boolean:
      return json::Value{{"booleanValue", plain.get<bool>()}};
    case json::Value::value_t::number_integer:
      // Integers travel as decimal strings, which keeps all 64 bits exact for readers that hold
      // JSON numbers as doubles.
      return json::Value{{"integerValue", std::to_string(plain.get<std::int64_t>())}};
    case json::Value::value_t::number_unsigned:
      // Unsigned values have their own case because those above 2^63-1 would be changed by a read
      // as std::int64_t.
      return json::Value{{"integerValue", std::to_string(plain.get<std::uint64_t>())}};
    case json::Value::value_t::number_float:
      return json::Value{{"doubleValue", plain.get<double>()}};
    case json::Value::value_t::string:
      return json::Value{{"stringValue", plain}};
    case json::Value::value_t::array: {
      // Starting from an explicit array makes an empty input give "values":[] and not null; the
      // object case does the same with {}.
      json::Value values = json::Value::array();
      for (const auto& e : plain) values.push_back(encode_value(e));
      return json::Value{{"arrayValue", {{"values", std::move(values)}}}};
    }
    case json::Value::value_t::object: {
      json::Value members = json::Value::object();
      for (const auto& [k, e] : plain.items()) members[k] = encode_value(e);
      return json::Value{{"mapValue", {{"fields", std::move(members)}}}};
    }
    default:
      return json::Value{{"nullValue", nullptr}};
  }
}

json::Value decode_value(const json::Value& typed) {
  // The empty check must come before begin() is dereferenced below.
  if (!typed.is_object() || typed.empty()) return nullptr;
  // The member smallest in byte order decides (objects iterate in that order).
  const auto it = typed.begin();
  const std::string& kind = it.key();
  const json::Value& v = it.value();
  if (kind == "mapValue") {
    json::Value out = json::Value::object();
    // A missing or malformed "fields" still gives an empty object, so {"mapValue":{}} decodes to
    // {}. Arrays follow the same rule with [].
    const json::Value* members = json::find(v, "fields");
    if (members != nullptr && members->is_object())
      for (const auto& [k, e] : members->items()) out[k] = decode_value(e);
    return out;
  }
  if (kind == "arrayValue") {
    json::Value out = json::Value::array();
    const json::Value* values = json::find(v, "values");
    if (values != nullptr && values->is_array())
      for (const auto& e : *values) out.push_back(decode_value(e));
    return out;
  }
  // The payload is passed on without checking that it matches its label: {"stringValue":5} gives
  // 5. Callers must therefore test the type themselves, as decode_stored does with is_string.
  if (kind == "stringValue" || kind == "booleanValue" || kind == "doubleValue") return v;
  if (kind == "integerValue") {
    if (!v.is_string()) return nullptr;
    const auto& text = v.get_ref<const std::string&>();
    // Unsigned is tried first, so "18446744073709551615" survives and non-negative numbers share
    // one type. "-3" and "-0" fail there and are taken by parse_signed; "18446744073709551616"
    // fails both and becomes null.
    if (auto u = parse_unsigned(text)) return json::Value(*u);
    if (auto s = parse_signed(text)) return json::Value(*s);
    return nullptr;
  }
  return nullptr;
}

json::Value fields(const json::Value& document) {
  json::Value out = json::Value::object();
  const json::Value* members = json::find(document, "fields");
  if (members != nullptr && members->is_object())
    for (const auto& [k, e] : members->items()) out[k] = decode_value(e);
  return out;
}

std::optional<json::Value> encode_fields(const json::Value& object) {
  if (!object.is_object()) return std::nullopt;
  // For an object encode_value always produces mapValue.fields, so both lookups find existing
  // members. The check above keeps other types from reaching them.
  return encode_value(object)["mapValue"]["fields"];
}

json::Value stored_fields(const plan::Stored& stored) {
  json::Value out = stored.record.encode();
  out["operation_id"] = stored.operation_id.to_string();
  out["consent_generation"] = stored.consent_generation;
  return out;
}

// Takes its argument by value because it removes members from it before decoding the rest.
std::optional<plan::Stored> decode_stored(json::Value decoded) {
  if (!decoded.is_object()) return std::nullopt;
  plan::Stored out;
  const json::Value* operation_id = json::find(decoded, "operation_id");
  if (operation_id == nullptr || !operation_id->is_string()) return std::nullopt;
  auto uuid = base::Uuid::parse(operation_id->get_ref<const std::string&>());
  if (!uuid) return std::nullopt;
  out.operation_id = *uuid;
  const json::Value* generation = json::find(decoded, "consent_generation");
  if (generation == nullptr) return std::nullopt;
  auto g = json::unsigned_value(*generation);
  if (!g) return std::nullopt;
  out.consent_generation = *g;
  // Both members must go before Record::decode, which refuses members it does not know. They are
  // erased only after their values have been copied out, since the pointers above refer into this
  // object.
  decoded.erase("operation_id");
  decoded.erase("consent_generation");
  auto record = wire::Record::decode(decoded);
  if (!record.has_value()) return std::nullopt;
  out.record = std::move(*record);
  return out;
}

std::optional<wire::Account> decode_account(const json::Value& decoded) {
  const json::Value* epoch = json::find(decoded, "account_epoch");
  const json::Value* state = json::find(decoded, "account_state");
  const json::Value* consent = json::find(decoded, "consent");
  if (epoch == nullptr || state == nullptr || consent == nullptr || !state->is_string()) return std::nullopt;
  auto e = json::unsigned_value(*epoch);
  if (!e) return std::nullopt;
  auto c = wire::Consent::decode(*consent);
  if (!c.has_value()) return std::nullopt;
  wire::Account out;
  out.account_epoch = *e;
  // Any string other than "active" counts as inactive; only a missing or non-string state fails
  // the decode.
  out.active = *state == "active";
  out.consent = std::move(*c);
  // The reset generation is optional: a missing level or an unreadable number leaves it empty
  // without failing the account.
  if (const json::Value* resets = json::find(decoded, "resets"))
    if (const json::Value* transcripts = json::find(*resets, "transcripts"))
      if (const json::Value* generation = json::find(*transcripts, "generation"))
        out.transcripts_reset_generation = json::unsigned_value(*generation);
  return out;
}

std::optional<plan::Receipt> decode_receipt(const json::Value& decoded) {
  const json::Value* operation = json::find(decoded, "operation");
  const json::Value* revision = json::find(decoded, "revision");
  if (operation == nullptr || revision == nullptr) return std::nullopt;
  auto r = json::unsigned_value(*revision);
  if (!r) return std::nullopt;
  // The operation is copied as it stands, whatever its JSON type; only the revision is validated.
  return plan::Receipt{*operation, *r};
}

std::vector<plan::LinkKey> link_keys(const wire::Operation& op) {
  const history_wire::Transcript* transcript =
      op.content ? std::get_if<history_wire::Transcript>(&op.content->value) : nullptr;
  // A deletion is recognised by category and not by content, and its own record id serves as the
  // family key.
  if (op.category == wire::Category::transcripts && op.deletes()) return {{"families", op.record_id}};
  if (transcript != nullptr && transcript->derived() != nullptr)
    return {{"families", transcript->derived()->original_record_id},
            {"records", transcript->derived()->parent_record_id}};
  if (transcript != nullptr && transcript->original() != nullptr)
    return {{"attempts", transcript->original()->attempt_id}};
  return {};
}

}  // namespace account_sync::firestore
