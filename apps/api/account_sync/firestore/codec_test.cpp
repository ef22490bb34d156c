/*
 * Checks the codec mostly through tables of JSON text: a row is parsed, converted and compared
 * with an expected text or outcome. Round trips then confirm that encoding followed by decoding
 * returns the starting value, for plain values and for a whole stored record. The document
 * decoders are given plain objects directly, so their rules are tested apart from the typed-value
 * conversion.
 */
#include "apps/api/account_sync/firestore/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace account_sync::firestore {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Text that fails to
// parse is reported and yields a null value, so the calling test carries on.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Value());
}

TEST(Codec, DecodeValueTable) {
  struct Row {
    std::string typed;
    std::string plain;  // compact form of the expected plain value
  };
  // The first three rows sit on the integer limits: 2^64-1 and -2^63 are kept, and 2^64 becomes
  // null. Later rows cover stray signs and spaces, an integer not sent as a string, unsupported
  // kinds, and an object with two members, where "booleanValue" sorts before "stringValue" and
  // wins.
  const Row rows[] = {
      {R"({"integerValue":"18446744073709551615"})", "18446744073709551615"},
      {R"({"integerValue":"-9223372036854775808"})", "-9223372036854775808"},
      {R"({"integerValue":"18446744073709551616"})", "null"},
      {R"({"integerValue":"+"})", "null"},
      {R"({"integerValue":"-"})", "null"},
      {R"({"integerValue":""})", "null"},
      {R"({"integerValue":" 1"})", "null"},
      {R"({"integerValue":"+7"})", "7"},
      {R"({"integerValue":"-0"})", "0"},
      {R"({"integerValue":5})", "null"},
      {R"({"doubleValue":1.0})", "1.0"},
      {R"({"mapValue":{}})", "{}"},
      {R"({"arrayValue":{}})", "[]"},
      {R"({"nullValue":null})", "null"},
      {R"({"referenceValue":"projects/p"})", "null"},
      {R"({"geoPointValue":{}})", "null"},
      {R"({"stringValue":"a","booleanValue":true})", "true"},
      {R"({"stringValue":5})", "5"},
      {R"({})", "null"},
      {R"([])", "null"},
      {R"({"mapValue":{"fields":{"a":{"arrayValue":{"values":[{"stringValue":"x"},{"integerValue":"-3"}]}}}}})",
       R"({"a":["x",-3]})"},
  };
  // Comparing compact text keeps 1.0 distinct from 1, so a double that turned into an integer
  // would show up here.
  for (const auto& row : rows) EXPECT_EQ(json::compact(decode_value(parsed(row.typed))), row.plain) << row.typed;
}

TEST(Codec, EncodeValueTable) {
  struct Row {
    std::string plain;
    std::string typed;
  };
  const Row rows[] = {
      {"[]", R"({"arrayValue":{"values":[]}})"},
      {"{}", R"({"mapValue":{"fields":{}}})"},
      {"-3", R"({"integerValue":"-3"})"},
      {"18446744073709551615", R"({"integerValue":"18446744073709551615"})"},
      {"1.5", R"({"doubleValue":1.5})"},
      {"null", R"({"nullValue":null})"},
      {R"({"a":[true,"s"]})",
       R"({"mapValue":{"fields":{"a":{"arrayValue":{"values":[{"booleanValue":true},{"stringValue":"s"}]}}}}})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(json::compact(encode_value(parsed(row.plain))), row.typed) << row.plain;
    // The return trip is compared as values, with the plain input parsed a second time as the
    // expectation.
    EXPECT_EQ(decode_value(encode_value(parsed(row.plain))), parsed(row.plain)) << row.plain;
  }
  EXPECT_FALSE(encode_fields(parsed("[]")));
  EXPECT_EQ(json::compact(*encode_fields(parsed(R"({"a":1})"))), R"({"a":{"integerValue":"1"}})");
}

TEST(Codec, DoubleOneIsNotAnInteger) {
  json::Value decoded = decode_value(parsed(R"({"mapValue":{"fields":{"n":{"doubleValue":1.0}}}})"));
  // A doubleValue of 1.0 stays a floating-point number after decoding, so json::uint refuses it
  // although its value is whole.
  EXPECT_EQ(json::uint(decoded, "n").error().text, "not_a_safe_integer");
}

TEST(Codec, CheckedUid) {
  EXPECT_FALSE(checked_uid(""));
  // Pairs with the 128-byte case below to fix the limit on both sides.
  EXPECT_FALSE(checked_uid(std::string(129, 'u')));
  EXPECT_FALSE(checked_uid("a/b"));
  EXPECT_FALSE(checked_uid("."));
  EXPECT_FALSE(checked_uid(".."));
  EXPECT_FALSE(checked_uid("__"));
  EXPECT_FALSE(checked_uid("___"));
  EXPECT_FALSE(checked_uid("__a__"));
  EXPECT_TRUE(checked_uid(std::string(128, 'u')));
  EXPECT_TRUE(checked_uid("_a_"));
  EXPECT_TRUE(checked_uid("__a"));
  EXPECT_TRUE(checked_uid("a__"));
}

TEST(Codec, Names) {
  Names n{"proj-1", "u1"};
  EXPECT_EQ(n.account(), "projects/proj-1/databases/(default)/documents/users/u1");
  EXPECT_EQ(n.child("receipts", *base::Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100")),
            "projects/proj-1/databases/(default)/documents/users/u1/receipts/0f0e0d0c-0b0a-4908-8706-050403020100");
}

// Deliberately lacks its closing brace: each row's extra text begins with a comma, adds members
// and closes the object, so kRecord does not parse on its own.
const std::string kRecord =
    R"({"schema_version":1,"id":"0f0e0d0c-0b0a-4908-8706-050403020100","origin_device_id":"11111111-2222-4333-8444-555555555555",)"
    R"("category":"dictionary","revision":3,"content":{"state":"live","data":{"kind":"hint","enabled":true,"text":"a"}})";

TEST(Codec, StoredDocuments) {
  struct Row {
    std::string extra;
    bool ok;
  };
  // The accepted rows show that an operation id may also be written without hyphens, in braces or
  // with a "urn:uuid:" prefix, and that generation 0 is valid. The last row fails because the
  // unknown member "x" is still there when the record itself is decoded.
  const Row rows[] = {
      {R"(,"operation_id":"11111111-2222-4333-8444-555555555555","consent_generation":2})", true},
      {R"(,"operation_id":"111111112222433384445555555555AA","consent_generation":2})", true},
      {R"(,"operation_id":"{11111111-2222-4333-8444-55555555555A}","consent_generation":2})", true},
      {R"(,"operation_id":"urn:uuid:11111111-2222-4333-8444-555555555555","consent_generation":0})", true},
      {R"(,"consent_generation":2})", false},
      {R"(,"operation_id":"nope","consent_generation":2})", false},
      {R"(,"operation_id":"11111111-2222-4333-8444-555555555555","consent_generation":-1})", false},
      {R"(,"operation_id":"11111111-2222-4333-8444-555555555555","consent_generation":2,"x":1})", false},
  };
  for (const auto& row : rows) EXPECT_EQ(decode_stored(parsed(kRecord + row.extra)).has_value(), row.ok) << row.extra;

  auto stored = decode_stored(parsed(kRecord + rows[0].extra));
  ASSERT_TRUE(stored);
  // Row 0 suits an exact comparison because its id is already spelled the way to_string writes it;
  // the row without hyphens would come back with different text.
  EXPECT_EQ(stored_fields(*stored), parsed(kRecord + rows[0].extra));
  // Goes through the typed form as well, where the revision 3 becomes the string "3" and has to
  // return as a number that the decoders accept.
  EXPECT_EQ(decode_stored(decode_value(encode_value(stored_fields(*stored)))), stored);
}

TEST(Codec, AccountAndReceipt) {
  // A consent produced by the wire type itself decodes, so each result below depends on the other
  // members.
  const std::string consent = json::compact(wire::Consent::initial("u1").encode());
  auto account = decode_account(parsed(R"({"account_epoch":3,"account_state":"disabled","consent":)" + consent + "}"));
  ASSERT_TRUE(account);
  EXPECT_FALSE(account->active);
  EXPECT_EQ(account->account_epoch, 3u);
  EXPECT_FALSE(decode_account(parsed(R"({"account_epoch":3,"consent":)" + consent + "}")));
  EXPECT_FALSE(decode_account(parsed(R"({"account_epoch":-3,"account_state":"active","consent":)" + consent + "}")));
  // An unreadable reset generation must leave that one field empty and not cost the whole account.
  auto odd = decode_account(
      parsed(R"({"account_epoch":1,"account_state":"active","resets":{"transcripts":{"generation":"x"}},"consent":)" +
             consent + "}"));
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->transcripts_reset_generation);
  auto reset = decode_account(
      parsed(R"({"account_epoch":1,"account_state":"active","resets":{"transcripts":{"generation":4}},"consent":)" +
             consent + "}"));
  EXPECT_EQ(reset->transcripts_reset_generation, 4u);

  // Any JSON is accepted as the operation, even a bare string. The failing cases below turn on the
  // revision, which is missing in one and the non-integer 2.0 in the other.
  EXPECT_TRUE(decode_receipt(parsed(R"({"operation":"anything","revision":2})")));
  EXPECT_FALSE(decode_receipt(parsed(R"({"revision":2})")));
  EXPECT_FALSE(decode_receipt(parsed(R"({"operation":{},"revision":2.0})")));
}

}  // namespace
}  // namespace account_sync::firestore
