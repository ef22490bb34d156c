// What the desktop sends to and reads from the account service and the account's Firestore user
// document: the two base URLs, the request bodies, the receipt's state, the reading of a stored
// request back into its action, Firestore's integers, and the translation of an error answer into
// a Failure. Pure computation; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/account/cleanup/records.h"
#include "base/json/document.h"

namespace account::cleanup {

// A base URL accepted for a service that receives the account's ID token: https, or http on
// 127.0.0.1, [::1] or localhost; no user name, password, query or fragment. Trailing "/" removed.
// Nothing otherwise.
std::optional<std::string> checked_base(std::string_view text);

// The two bases, each present only when checked_base accepted it.
struct Bases {
  std::optional<std::string> service;    // the account service
  std::optional<std::string> firestore;  // the Firestore REST endpoint, version 1
};
inline constexpr std::string_view kFirestoreBase = "https://firestore.googleapis.com/v1";

// {"schema_version":1,"uid":...}.
base::json::Value revocation_body(const std::string& uid);

// The cleanup request of a data or account deletion; none for any other action or a data deletion
// naming no category. Categories go once each, in the order settings, dictionary, transcripts.
std::optional<base::json::Value> request(const Op& op, std::uint64_t account_epoch, std::uint64_t consent_revision);

// The action a stored request stands for; none when its scope cannot be read.
std::optional<Action> action_of(const base::json::Value& request);

// Firestore's {"integerValue":"123"}: an optional "+", then decimal digits that fit 64 bits.
std::optional<std::uint64_t> integer(const base::json::Value& value);

// pending, running, failed_retryable or completed from the receipt's `state`; none otherwise.
std::optional<Progress> receipt_state(const base::json::Value& receipt);

// The failure an answer outside 2xx means, from its `error` text and else its status.
Failure failure(int status, const base::json::Value& body);

// One URL path segment with every byte but RFC 3986's pchar characters percent-encoded.
std::string path_segment(std::string_view text);

// <firestore>/projects/<project>/databases/(default)/documents/users/<uid>, segments encoded.
std::string document_url(std::string_view firestore, const AccountKey& key);

// What the deletion needs of the account document.
struct AccountDocument {
  std::uint64_t epoch = 1;
  std::uint64_t consent_revision = 1;
  friend bool operator==(const AccountDocument&, const AccountDocument&) = default;
};

// The document answer read: 200 must be an active account with both numbers, 404 is a document not
// written yet (epoch 1, revision 1).
std::expected<AccountDocument, Failure> account_document(int status, const base::json::Value& body);

}  // namespace account::cleanup
