// Random and mutated input through the strict parser, the record and operation decoders and the
// Firestore value decoder: nothing may crash, and parse, write, parse must be stable. CI runs it
// for one second; PZ_FUZZ_SECONDS=10 runs it longer by hand, PZ_FUZZ_SEED repeats a run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "apps/api/account_sync/firestore/codec.h"
#include "apps/api/account_sync/wire/operation.h"
#include "apps/api/account_sync/wire/record.h"

namespace account_sync::firestore {

using wire::Operation;
using wire::Record;
namespace {

// Valid documents to mutate, so that the decoders' deeper steps are reached.
constexpr std::array<std::string_view, 4> kSeeds = {
    R"({"schema_version":1,"id":"0f0e0d0c-0b0a-4908-8706-050403020100","origin_device_id":"11111111-2222-4333-8444-555555555555","category":"dictionary","revision":3,"content":{"state":"live","data":{"kind":"correction","enabled":true,"from":"teh","to":"the"}}})",
    R"({"schema_version":1,"id":"00000000-0000-4000-8000-000000000006","origin_device_id":"11111111-2222-4333-8444-555555555555","category":"settings","revision":1,"content":{"state":"live","data":{"kind":"setting","key":"cleanup","value":{"mode":"enabled","selection":{"provider":"openai","model":"gpt-4o"},"reasoning":"low"}}}})",
    R"({"schema_version":1,"uid":"u1","account_epoch":1,"consent_generation":2,"category":"transcripts","operation_id":"11111111-2222-4333-8444-555555555555","device_id":"11111111-2222-4333-8444-555555555555","record_id":"0f0e0d0c-0b0a-4908-8706-050403020100","origin_device_id":"11111111-2222-4333-8444-555555555555","base_revision":0,"content":{"state":"live","data":{"kind":"edited","original_record_id":"0f0e0d0c-0b0a-4908-8706-050403020100","parent_record_id":"0f0e0d0c-0b0a-4908-8706-050403020100","created_at_ms":5,"text":"x\u00e9"}},"history_enrollment_id":"11111111-2222-4333-8444-555555555555"})",
    R"({"mapValue":{"fields":{"a":{"integerValue":"-0"},"b":{"arrayValue":{"values":[{"doubleValue":-0.0},{"nullValue":null}]}}}}})",
};
// Fragments likely to upset a parser when dropped at a random place: structural characters that
// unbalance the text, a number too large for a double, an escape for half a surrogate pair, and
// 2^53, where doubles stop telling neighbouring integers apart.
constexpr std::array<std::string_view, 16> kPieces = {"{",
                                                      "}",
                                                      "[",
                                                      "]",
                                                      ",",
                                                      ":",
                                                      "\"",
                                                      "\\u0000",
                                                      "-0",
                                                      "1e999",
                                                      "\xEF\xBB\xBF",
                                                      "\\ud800",
                                                      "\xC3",
                                                      "null",
                                                      "9007199254740992",
                                                      " "};

// Applies one to four random edits to its own copy of the text. Few edits keep many results close
// to valid, so they can still get past the parser.
std::string mutated(std::string text, std::mt19937_64& random) {
  const auto edits = 1 + random() % 4;
  // The loop also ends once an erase has emptied the text, because the modulo by text.size() would
  // then divide by zero.
  for (std::uint64_t k = 0; k < edits && !text.empty(); ++k) {
    const auto at = random() % text.size();
    switch (random() % 4) {
      case 0:
        text.insert(at, kPieces[random() % kPieces.size()]);
        break;
      case 1:
        // Removes up to eight bytes; std::string::erase stops at the end of the text, so a
        // position near the end needs no check.
        text.erase(at, 1 + random() % 8);
        break;
      case 2:
        // Any byte value may be written, including ones that break a UTF-8 sequence; the default
        // case stays within printable ASCII, 32 to 126.
        text[at] = static_cast<char>(random() % 256);
        break;
      default:
        text[at] = static_cast<char>(' ' + random() % 95);
    }
  }
  return text;
}

TEST(WireFuzz, NothingCrashesAndWritingIsStable) {
  const char* seconds_text = std::getenv("PZ_FUZZ_SECONDS");
  const char* seed_text = std::getenv("PZ_FUZZ_SEED");
  const double seconds = seconds_text ? std::atof(seconds_text) : 1.0;
  // A given seed repeats the same sequence of inputs, but the number of inputs still depends on
  // the time limit, so a late failure may need a longer run to appear again.
  const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : std::random_device{}();
  std::printf("fuzz seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  // A duration in double allows fractions of a second, such as 0.5.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0, parsed = 0, decoded = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++runs;
    std::string text;
    // About one input in eight is 0 to 63 arbitrary bytes; the others are mutated seeds, which get
    // much further into the decoders.
    if (random() % 8 == 0) {
      const auto n = random() % 64;
      for (std::uint64_t i = 0; i < n; ++i) text.push_back(static_cast<char>(random() % 256));
    } else {
      text = mutated(std::string(kSeeds[random() % kSeeds.size()]), random);
    }
    auto value = json::parse(text);
    if (!value.has_value()) continue;
    ++parsed;
    // The written form is the reference, not the input, whose spacing and number spelling may
    // differ. Parsing it and writing it again must reproduce it byte for byte, and compact_size
    // must predict its length.
    const std::string once = json::compact(*value);
    ASSERT_EQ(json::compact_size(*value), once.size()) << text;
    auto again = json::parse(once);
    ASSERT_TRUE(again.has_value()) << text;
    ASSERT_EQ(json::compact(*again), once) << text;
    // Typed values degrade to null where malformed, and a decoded value survives the round trip.
    const json::Value plain = decode_value(*value);
    // The comparison starts from the plain value because the typed input need not survive: "+7"
    // would be written back as "7". For the unmutated record and operation seeds plain is simply
    // null, as their first member is no known kind, so the mapValue seed does most of the work
    // here.
    ASSERT_EQ(decode_value(encode_value(plain)), plain) << text;
    auto record = Record::decode(*value);
    if (record.has_value()) {
      ++decoded;
      // If the re-encoded record did not decode, value() would throw and the test would fail. The
      // same holds for the operation below.
      ASSERT_EQ(Record::decode(record->encode()).value(), *record) << text;
    }
    auto operation = Operation::decode(*value);
    if (operation.has_value()) {
      ASSERT_EQ(Operation::decode(operation->encode()).value(), *operation) << text;
    }
  }
  std::printf("%llu inputs, %llu parsed, %llu records decoded\n", static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(parsed), static_cast<unsigned long long>(decoded));
  // Keeps the test from passing without having checked anything, for example when PZ_FUZZ_SECONDS
  // is not a number and atof returns 0.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace account_sync::firestore
