// A Firestore remote bound to a stand-in, with an account whose categories are switched on, and
// builders of operations and stored records. For the tests of the Firestore remote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/account_sync/testing/firestore_standin.h"

namespace account_sync::testing {

using firestore::Firestore;
using firestore::Names;

// Puts `n` into the last two bytes, high byte first, so ids sort by `n` and differ for 0 to 65535.
// For example, 9000 is 0x2328 and its id ends in "2328". The fixture itself uses 8000, 9000 and
// 9001.
inline base::Uuid test_id(int n) {
  base::Uuid u = *base::Uuid::parse("7c7c7c7c-0000-4000-8000-000000000000");
  u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  u.bytes[15] = static_cast<std::uint8_t>(n);
  return u;
}

struct RemoteFixture {
  FirestoreStandIn standin;
  std::string uid = "u1";
  base::Uuid device = test_id(9000);
  base::Uuid enrollment = test_id(9001);
  // Must stay below `uid`: members are initialised in the order of declaration, and the token is
  // made from it.
  std::string token = FirestoreStandIn::token(uid);

  std::unique_ptr<Firestore> remote(std::chrono::milliseconds timeout = firestore::kTimeout,
                                    std::string with_token = {}) const {
    auto http = firestore::client(timeout);
    EXPECT_TRUE(http.has_value());
    if (with_token.empty()) with_token = token;
    auto f = Firestore::create(standin.base_url(), standin.project_id(), uid, with_token, http.value_or(nullptr));
    EXPECT_TRUE(f);
    return f;
  }
  Names names() const { return Names{standin.project_id(), uid}; }

  // Creates the account and switches every category on at generation 2 (transcripts with
  // `enrollment`), through the remote's own consent writes.
  wire::Account joined() {
    auto r = remote();
    auto created = r->create_account();
    EXPECT_TRUE(created.has_value());
    // Each consent is built from the one the previous write returned, because its revision has to
    // follow the stored one.
    auto settings = r->set_consent(created->consent.next(wire::Category::settings, true));
    EXPECT_TRUE(settings.has_value() && settings->has_value());
    auto dictionary = r->set_consent((*settings)->consent.next(wire::Category::dictionary, true));
    EXPECT_TRUE(dictionary.has_value() && dictionary->has_value());
    wire::Consent c = (*dictionary)->consent;
    // Transcripts are set by hand to carry the enrollment, so the revision must be raised here as
    // well.
    c.revision += 1;
    c.transcripts = json::Value{{"enabled", true},
                                {"generation", std::uint64_t{2}},
                                {"history", {{"enrollment_id", enrollment.to_string()}, {"mode", "future_only"}}}};
    auto transcripts = r->set_consent(c);
    EXPECT_TRUE(transcripts.has_value() && transcripts->has_value());
    return **transcripts;
  }

  // The defaults match the consent left by `joined`: generation 2 and, for transcripts only, the
  // same enrollment. Two different operations in one test need different `op` numbers, or they
  // share an operation id.
  wire::Operation operation(wire::Category category, base::Uuid record_id, wire::Content content,
                            std::uint64_t base = 0, int op = 1) const {
    wire::Operation o;
    o.uid = uid;
    o.category = category;
    o.consent_generation = 2;
    o.operation_id = test_id(op);
    o.device_id = device;
    o.record_id = record_id;
    o.origin_device_id = device;
    o.base_revision = base;
    o.content = std::move(content);
    if (category == wire::Category::transcripts) o.history_enrollment_id = enrollment;
    return o;
  }

  // Stores a record document directly, as another device's commit would have.
  void store(const wire::Record& record, std::uint64_t generation = 2) {
    plan::Stored s{record, test_id(8000), generation};
    standin.put(names().child("records", record.id), *firestore::encode_fields(firestore::stored_fields(s)));
  }
};

inline wire::Data hint_data(std::string text) {
  return wire::Data{wire::Entry{wire::Entry::Kind::hint, true, std::move(text), ""}};
}
inline wire::Data original_data(base::Uuid attempt) {
  history_wire::Transcript t;
  t.form = history_wire::Original{attempt, 1, "en", {}, {"openai", "whisper-1"}};
  t.text = "raw";
  return wire::Data{t};
}
// Both ids have the same type, so swapped arguments still compile; the original comes first, then
// the parent.
inline wire::Data derived_data(base::Uuid original, base::Uuid parent) {
  history_wire::Transcript t;
  t.form = history_wire::Derived{"edited", original, parent, 2};
  t.text = "edited";
  return wire::Data{t};
}

}  // namespace account_sync::testing
