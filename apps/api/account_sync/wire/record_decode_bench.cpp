// Strict reading of a record at the size limit against a plain nlohmann parse of the same text: the text is
// 786,432 bytes (a transcript record at its content limit, padded with whitespace, which the
// size rule does not count), read by json::parse + Record::decode and by nlohmann::json::parse. Prints
// p50 and p95 of each over repeated runs, the ratio of the medians, and the machine's load.
//   record_decode_bench [runs]   (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/api/account_sync/wire/record.h"

namespace {

using account_sync::json::Value;

std::string record_text() {
  Value data = {{"kind", "original"},
                {"attempt_id", "0f0e0d0c-0b0a-4908-8706-050403020100"},
                {"recorded_at_ms", std::uint64_t{1700000000000}},
                {"input_language", "en"},
                {"output_language", {{"mode", "preserve"}}},
                {"selection", {{"provider", "openai"}, {"model", "whisper-1"}}},
                {"text", ""}};
  // Fill the text to the content limit within its character limit: k control characters (six
  // bytes each when written) and four-byte characters for the rest.
  const std::size_t empty = account_sync::json::compact_size(data);
  const std::size_t characters = account_sync::history_wire::kMaxTextCharacters;
  const std::size_t k = (account_sync::history_wire::kMaxContentBytes - empty - 4 * characters) / 2;
  std::string text(k, '\x01');
  for (std::size_t i = k; i < characters; ++i) text += "\xF0\x9F\x98\x80";
  data["text"] = text;
  Value record = {{"schema_version", std::uint64_t{1}},
                  {"id", "11111111-2222-4333-8444-555555555555"},
                  {"origin_device_id", "11111111-2222-4333-8444-555555555555"},
                  {"category", "transcripts"},
                  {"revision", std::uint64_t{1}},
                  {"content", {{"state", "live"}, {"data", data}}}};
  std::string out = account_sync::json::compact(record);
  out.append(account_sync::wire::kMaxRecordBytes - out.size(), ' ');
  return out;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string text = record_text();
  std::vector<double> strict_ms, plain_ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto value = account_sync::json::parse(text);
    auto record = value.has_value() ? account_sync::wire::Record::decode(*value)
                                    : std::unexpected(account_sync::json::Code{"malformed_json"});
    auto t1 = std::chrono::steady_clock::now();
    if (!record.has_value()) {
      std::fprintf(stderr, "the record does not decode: %.*s\n", static_cast<int>(record.error().text.size()),
                   record.error().text.data());
      return 1;
    }
    auto plain = nlohmann::json::parse(text);
    auto t2 = std::chrono::steady_clock::now();
    if (plain.is_null()) return 1;
    strict_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    plain_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  double load[3] = {0, 0, 0};
  const int loads = getloadavg(load, 3);
  std::printf("record of %zu bytes, %d runs\n", text.size(), runs);
  std::printf("json::parse + Record::decode: p50 %.3f ms, p95 %.3f ms\n", percentile(strict_ms, 0.5),
              percentile(strict_ms, 0.95));
  std::printf("nlohmann::json::parse:        p50 %.3f ms, p95 %.3f ms\n", percentile(plain_ms, 0.5),
              percentile(plain_ms, 0.95));
  std::printf("ratio of medians (strict / plain): %.2f\n", percentile(strict_ms, 0.5) / percentile(plain_ms, 0.5));
  if (loads == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
