// The consent document of one account: for each category an on/off flag and a generation that
// moves on with every change of the flag, so that work queued under an earlier agreement is never
// written; the transcripts section also carries the history enrolment. Pure values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/record.h"

namespace account_sync::wire {

struct Binding {
  std::string uid;
  std::uint64_t account_epoch = 1;
  friend bool operator==(const Binding&, const Binding&) = default;
};

struct Toggle {
  bool enabled = false;
  std::uint64_t generation = 1;
  friend bool operator==(const Toggle&, const Toggle&) = default;
};

// Codes: "not_an_object", "unexpected_fields", "not_a_boolean", "not_a_safe_integer", "not_positive".
[[nodiscard]] json::Read<Toggle> decode_toggle(const json::Value& value);

struct Consent {
  Binding binding;
  std::uint64_t revision = 1;
  Toggle settings;
  Toggle dictionary;
  // {"enabled", "generation", "history"}, held as the JSON value it was read as.
  json::Value transcripts;

  // A new account's consent: epoch 1, revision 1, everything off at generation 1.
  static Consent initial(std::string uid);
  // This consent with one category's flag set: revision + 1, the generation + 1 when the flag changes.
  Consent next(Category category, bool enabled) const;
  // (generation, enabled) of a category; the transcripts section is read leniently.
  Toggle toggle(Category category) const;
  std::uint64_t transcripts_generation() const;

  [[nodiscard]] static json::Read<Consent> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Consent&, const Consent&) = default;
};

}  // namespace account_sync::wire
