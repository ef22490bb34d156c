/*
 * Decides whether a text is a valid version 1 session message and takes from it the few values a
 * Message keeps. check_message limits the size, parses the JSON and checks what all kinds share,
 * then passes a Fields view of the root object to the checker for that kind. Each checker settles
 * the key set first, so later lookups can rely on required keys being present, and then tests
 * values and the rules between them. A failed checker may leave the Message half filled, so
 * check_message drops it and returns a Refusal.
 */
#include "apps/desktop/session/message.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "base/json/document.h"

namespace session {
namespace {

using base::json::Document;
using JsonKind = base::json::Kind;
using Node = Document::NodeId;

// Must stay in the order of State: snapshot() casts a position here to the enum and name() indexes
// by it. "saved" is at index 4, which is State::saved.
constexpr std::array<std::string_view, 10> kStates{"idle",   "requesting", "capturing", "saving",   "saved",
                                                   "queued", "transcribing", "success", "canceled", "error"};
// 9007199254740991, the last integer up to which a double represents each whole number exactly.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// Reads the members of one object by name; the key set is checked once, up front.
class Fields {
 public:
  // Keeps a reference, so the document must outlive this view; `object` must already be known to
  // be an object.
  Fields(const Document& doc, Node object) : doc_(doc), object_(object) {}

  // Counts required keys and lets optional ones pass uncounted, so an optional key may be there or
  // not. With six required keys, five of them plus an optional one gives 5 != 6 and fails.
  bool has_exactly(std::initializer_list<std::string_view> keys, std::initializer_list<std::string_view> optional = {}) const {
    std::size_t required_seen = 0;
    for (std::uint32_t i = 0; i < doc_.size(object_); ++i) {
      std::string_view key = doc_.key(object_, i);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) ++required_seen;
      else if (std::find(optional.begin(), optional.end(), key) == optional.end()) return false;
    }
    // The parser refuses repeated keys, so counting is enough.
    return required_seen == keys.size();
  }

  // Empty means the key is absent; a key whose value is null still gives a node.
  std::optional<Node> get(std::string_view key) const {
    for (std::uint32_t i = 0; i < doc_.size(object_); ++i)
      if (doc_.key(object_, i) == key) return doc_.element(object_, i);
    return std::nullopt;
  }

  // False for an absent key too, so "not null" means "has a value" only once has_exactly has
  // proved the key present.
  bool is_null(std::string_view key) const {
    auto n = get(key);
    return n && doc_.kind(*n) == JsonKind::null;
  }

  std::optional<std::string_view> string(std::string_view key) const {
    auto n = get(key);
    if (!n || doc_.kind(*n) != JsonKind::string) return std::nullopt;
    return doc_.string(*n);
  }

  // Lower-case, hyphenated: the only text form of an identifier in the protocol.
  std::optional<base::Uuid> uuid(std::string_view key) const {
    auto text = string(key);
    if (!text) return std::nullopt;
    auto id = base::Uuid::parse(*text);
    // Printing the parsed value back and comparing refuses any other spelling that parse might
    // accept, such as upper-case digits.
    if (!id || id->to_string() != *text) return std::nullopt;
    return id;
  }

  // A safe integer of at least 0, written as an integer: "1.0" and "1e0" are refused.
  std::optional<std::uint64_t> count(std::string_view key) const {
    auto n = get(key);
    if (!n || doc_.kind(*n) != JsonKind::unsigned_int || doc_.unsigned_int(*n) > kMaxSafeInteger) return std::nullopt;
    return doc_.unsigned_int(*n);
  }

  // Takes integers as well because a level of exactly 0 or 1 may be written without a fraction.
  // The range is left to the caller.
  std::optional<double> number(std::string_view key) const {
    auto n = get(key);
    if (!n) return std::nullopt;
    switch (doc_.kind(*n)) {
      case JsonKind::unsigned_int: return static_cast<double>(doc_.unsigned_int(*n));
      case JsonKind::negative: return static_cast<double>(doc_.negative(*n));
      case JsonKind::floating: return doc_.floating(*n);
      default: return std::nullopt;
    }
  }

  std::optional<bool> boolean(std::string_view key) const {
    auto n = get(key);
    if (!n || doc_.kind(*n) != JsonKind::boolean) return std::nullopt;
    return doc_.boolean(*n);
  }

 private:
  const Document& doc_;
  Node object_;
};

bool one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// ^[a-z][a-z0-9_]{0,63}$
bool error_code(std::optional<std::string_view> code) {
  // The empty test comes before the index into the first character. "e_1" passes; "1e" and "_e" do
  // not. A null or non-string value arrives here as an empty optional and is refused.
  if (!code || code->empty() || code->size() > 64 || (*code)[0] < 'a' || (*code)[0] > 'z') return false;
  for (char c : *code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A null or a UUID; `out` holds the UUID. False for anything else.
bool null_or_uuid(const Fields& f, std::string_view key, std::optional<base::Uuid>& out) {
  // Leaves `out` untouched, so the caller must pass it in empty for null to read as "none".
  if (f.is_null(key)) return true;
  out = f.uuid(key);
  return out.has_value();
}

bool command(const Fields& f, Message& m) {
  if (!f.has_exactly({"version", "kind", "epoch", "command_id", "action", "session_id"})) return false;
  auto action = f.string("action");
  // The command id is checked for form only; Message has no place for it.
  if (!f.uuid("command_id") || !action || !one_of(*action, {"start", "stop", "cancel", "retry", "snapshot"}))
    return false;
  // A snapshot request concerns no session, so an id here is refused; the other four actions must
  // name one.
  if (*action == "snapshot") return f.is_null("session_id");
  m.session_id = f.uuid("session_id");
  return m.session_id.has_value();
}

bool snapshot(const Fields& f, Message& m) {
  if (!f.has_exactly({"version", "kind", "epoch", "revision", "session_id", "job_id", "state", "audio_saved",
                      "error_code"},
                     {"progress"}))
    return false;
  auto revision = f.count("revision");
  auto state_text = f.string("state");
  auto audio_saved = f.boolean("audio_saved");
  std::optional<base::Uuid> job;
  // The job id stays local: it only feeds the state rules below.
  if (!revision || !state_text || !audio_saved || !null_or_uuid(f, "session_id", m.session_id) ||
      !null_or_uuid(f, "job_id", job))
    return false;
  auto state_at = std::find(kStates.begin(), kStates.end(), *state_text);
  if (state_at == kStates.end()) return false;
  State state = static_cast<State>(state_at - kStates.begin());
  m.state = state;
  m.revision = *revision;

  bool coded = !f.is_null("error_code");
  if (coded && !error_code(f.string("error_code"))) return false;
  // The code and the error state go together: an error without a code is refused, and so is a code
  // in any other state.
  if (state == State::error ? !coded : coded) return false;

  // Absent and null both mean no progress. The get() is needed because is_null() is false for an
  // absent key.
  if (!f.is_null("progress") && f.get("progress")) {
    auto progress = f.string("progress");
    if (state != State::queued && state != State::transcribing) return false;
    if (!progress || !one_of(*progress, {"waiting_for_capacity", "retrying_1", "retrying_2", "processing_text"}))
      return false;
  }

  // Idle is the one state without a session, and it may claim neither a job nor saved audio.
  if (state == State::idle) return !m.session_id && !job && !*audio_saved;
  if (!m.session_id) return false;
  if (state == State::queued || state == State::transcribing || state == State::success) return job && *audio_saved;
  if (state == State::saved) return *audio_saved;
  // Left are requesting, capturing, canceled and error: they need a session, but job and saved
  // audio may be either way.
  return true;
}

bool level(const Fields& f, Message& m) {
  if (!f.has_exactly({"version", "kind", "epoch", "revision", "session_id", "sequence", "rms", "peak"})) return false;
  auto revision = f.count("revision");
  auto rms = f.number("rms");
  auto peak = f.number("peak");
  m.session_id = f.uuid("session_id");
  if (!revision || !f.count("sequence") || !m.session_id || !rms || !peak) return false;
  m.revision = *revision;
  // The chain bounds both values: rms 0.2 with peak 0.5 passes, rms 0.5 with peak 0.2 fails, and
  // peak <= 1 caps rms as well.
  return std::isfinite(*rms) && std::isfinite(*peak) && 0 <= *rms && *rms <= *peak && *peak <= 1;
}

bool ack(const Fields& f) {
  if (!f.has_exactly({"version", "kind", "epoch", "command_id", "outcome", "error_code"})) return false;
  auto outcome = f.string("outcome");
  if (!f.uuid("command_id") || !outcome || !one_of(*outcome, {"accepted", "duplicate", "rejected"})) return false;
  // Only a rejection carries a code; an accepted or duplicate command must have an explicit null.
  if (*outcome == "rejected") return error_code(f.string("error_code"));
  return f.is_null("error_code");
}

}  // namespace

std::string Refusal::text() const {
  switch (code) {
    case Code::too_large: return "message_too_large";
    case Code::invalid: return "invalid_message";
    case Code::json: return detail;
  }
  return "invalid_message";
}

// The index is not checked, so `state` must be one of the enumerators.
std::string_view name(State state) { return kStates[static_cast<std::size_t>(state)]; }

std::expected<Message, Refusal> check_message(std::string_view text) {
  // Counted in bytes and before parsing, so the parser never sees a longer text; exactly 4096
  // bytes still pass.
  if (text.size() > kMaxMessageBytes) return std::unexpected(Refusal{Refusal::Code::too_large, {}});
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(Refusal{Refusal::Code::json, doc.error().describe()});
  const Refusal invalid{Refusal::Code::invalid, {}};
  if (doc->kind(doc->root()) != JsonKind::object) return std::unexpected(invalid);
  Fields f(*doc, doc->root());

  auto version = f.get("version");
  auto kind = f.string("kind");
  Message m;
  auto epoch = f.uuid("epoch");
  if (!version || doc->kind(*version) != JsonKind::unsigned_int || doc->unsigned_int(*version) != 1 || !kind ||
      !epoch)
    return std::unexpected(invalid);
  m.epoch = *epoch;

  // Stays false for an unknown kind, which is then refused like a broken message.
  bool valid = false;
  if (*kind == "command") {
    m.kind = Kind::command;
    valid = command(f, m);
  } else if (*kind == "snapshot") {
    m.kind = Kind::snapshot;
    valid = snapshot(f, m);
  } else if (*kind == "level") {
    m.kind = Kind::level;
    valid = level(f, m);
  } else if (*kind == "ack") {
    m.kind = Kind::ack;
    valid = ack(f);
  }
  if (!valid) return std::unexpected(invalid);
  // The Message holds its values itself and no views, so it outlives the parsed document.
  return m;
}

}  // namespace session
