// Random UTF-8 (well-formed and not) through the token model, the preservation test and the
// e-mail pieces: nothing may crash, and the invariants that callers rely on must hold. CI runs it
// for one second; PZ_FUZZ_SECONDS=10 runs it longer by hand, PZ_FUZZ_SEED repeats a run.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "apps/api/cleanup/text/email_parts.h"
#include "apps/api/cleanup/validation/preserves.h"
#include "apps/api/cleanup/validation/tokens.h"
#include "base/unicode/unicode.h"

namespace cleanup::validation {
namespace {

// Pieces that reach every rule of the tokenizer, mixed with random code points and random bytes.
constexpr std::array<std::string_view, 40> kPieces = {
    " ",    "\n",   "\u00A0", "\u3000", "-",      "\u2013", "\u2014", "\u2212", "+",     ".",
    ",",    "/",    ":",      "'",      "\u2019", "://",    "www.",   "@",      "5",     "12",
    "a",    "Don't", "plus",  "minus",  "point",  "um",     "not",    "the word", "comma", "question mark",
    "ש",    "נקודה", "\u05B8", "\u0301", "²",     "½",      "İ",      "(",      "…",     "\xF0\x9F\x98\x80",
};

void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string random_text(std::mt19937_64& random) {
  std::string out;
  const auto parts = random() % 24;
  for (std::uint64_t k = 0; k < parts; ++k) {
    switch (random() % 4) {
      case 0:
      case 1:
        out += kPieces[random() % kPieces.size()];
        break;
      case 2:
        // Any scalar value or surrogate: encoded surrogates are ill-formed UTF-8 on purpose.
        append_code_point(out, static_cast<std::uint32_t>(random() % 0x110000));
        break;
      default:
        out.push_back(static_cast<char>(random() % 256));
    }
  }
  return out;
}

// A near copy of `text`: what a model's light rewrite looks like, so the walk goes deep.
std::string mutated(std::string text, std::mt19937_64& random) {
  if (text.empty()) return text;
  const auto at = random() % text.size();
  switch (random() % 3) {
    case 0:
      text.insert(at, kPieces[random() % kPieces.size()]);
      break;
    case 1:
      text.erase(at, 1 + random() % 4);
      break;
    default:
      text[at] = static_cast<char>(random() % 256);
  }
  return text;
}

TEST(TokensFuzz, RandomUtf8NeverBreaksTheTokenModel) {
  const char* seconds_text = std::getenv("PZ_FUZZ_SECONDS");
  const char* seed_text = std::getenv("PZ_FUZZ_SEED");
  const double seconds = seconds_text ? std::atof(seconds_text) : 1.0;
  const auto seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : std::random_device()();
  std::mt19937_64 random(seed);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < stop) {
    const std::string source = random_text(random);
    const std::string output = random() % 2 ? mutated(source, random) : random_text(random);
    const bool spoken = random() % 2;
    const bool fillers = random() % 2;
    ++runs;

    const Tokens t = tokens(source);
    ASSERT_EQ(t.gaps.size(), t.items.size() + 1) << "seed " << seed;
    for (const auto& item : t.items) ASSERT_TRUE(item.size() > 2 && item[1] == ':') << "seed " << seed;

    // A text always preserves itself, unless it is blank or holds a NUL.
    const bool self = !base::unicode::blank(source) && source.find('\0') == std::string::npos;
    ASSERT_EQ(preserves(source, source, spoken, fillers), self) << "seed " << seed;
    (void)preserves(source, output, spoken, fillers);

    std::string joined;
    for (const auto& [address, piece] : text::email_parts(output)) {
      ASSERT_FALSE(piece.empty()) << "seed " << seed;
      ASSERT_EQ(address, piece.find('@') != std::string_view::npos) << "seed " << seed;
      joined += piece;
    }
    ASSERT_EQ(joined, output) << "seed " << seed;
  }
  RecordProperty("runs", static_cast<int>(runs));
  std::printf("fuzz: %llu runs in %.1f s, seed %llu\n", static_cast<unsigned long long>(runs), seconds,
              static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace cleanup::validation
