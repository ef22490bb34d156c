// The session protocol, version 1: the messages between the native side and the main page's
// session owner (commands to the page; snapshots, levels and acks from it). This is the native
// side's check of a message's text, the same rules as the page's parser: one corpus of messages,
// shared with the page's tests, holds both to the same outcomes. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/uuid.h"

namespace session {

inline constexpr std::size_t kMaxMessageBytes = 4096;

enum class Kind { command, snapshot, level, ack };

// Session states in protocol order.
enum class State { idle, requesting, capturing, saving, saved, queued, transcribing, success, canceled, error };

// What the native side reads of a checked message. `session_id` is that of a command (none for a
// "snapshot" command), a snapshot (none when idle) or a level; `state` and `revision` are set for
// snapshots, `revision` also for levels.
struct Message {
  Kind kind = Kind::command;
  base::Uuid epoch;
  std::optional<base::Uuid> session_id;
  std::optional<State> state;
  std::uint64_t revision = 0;
};

struct Refusal {
  // too_large: more than kMaxMessageBytes of text; invalid: a JSON value that breaks the protocol;
  // json: text a strict JSON reader refuses (a repeated key among them).
  enum class Code { too_large, invalid, json };
  Code code = Code::invalid;
  std::string detail;  // the JSON reader's message for `json`, else empty

  // "message_too_large", "invalid_message", or the JSON reader's own message.
  std::string text() const;
};

std::expected<Message, Refusal> check_message(std::string_view text);

std::string_view name(State state);

}  // namespace session
