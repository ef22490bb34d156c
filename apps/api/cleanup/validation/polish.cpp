/*
 * Decides whether a rewritten text may stand in for its source by reducing both to token lists and
 * comparing what must survive. rejection drives it: cheap tests on the raw text come first, then
 * compared_source and compared_target undo the edits a rewrite may make, and the anchor, negation,
 * grounding and speaker tests read those two lists. The cue test reads the raw tokens instead,
 * because it needs the gaps between them. A step added to one side's list usually needs its
 * counterpart on the other, or equal texts stop comparing equal. Nothing is kept between calls.
 */
#include "apps/api/cleanup/validation/polish.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "apps/api/cleanup/validation/internal/characters.h"
#include "apps/api/cleanup/validation/preserves.h"
#include "base/unicode/unicode.h"

namespace cleanup::validation::polish {
namespace {

using Words = std::initializer_list<std::string_view>;

bool among(Words list, std::string_view word) { return std::find(list.begin(), list.end(), word) != list.end(); }

// The word of a word token, or nothing for numbers, links and symbols.
std::optional<std::string_view> word_of(std::string_view token) {
  // The returned view points into the token, so it is valid only as long as the token is
  // unchanged.
  if (!token.starts_with("w:")) return std::nullopt;
  return token.substr(2);
}

bool is_word(std::string_view token, Words list) {
  const auto word = word_of(token);
  return word && among(list, *word);
}

// The number words up to "twenty" mostly reach the checks as "n:" tokens, since normalize rewrites
// them; the entries still let normalize strip a possessive, as in "five's".
const Words kProtectedEnglish = {
    "zero",     "one",      "two",     "three",    "four",      "five",     "six",       "seven",    "eight",
    "nine",     "ten",      "eleven",  "twelve",   "thirteen",  "fourteen", "fifteen",   "sixteen",  "seventeen",
    "eighteen", "nineteen", "twenty",  "thirty",   "forty",     "fifty",    "sixty",     "seventy",  "eighty",
    "ninety",   "hundred",  "thousand", "million", "billion",   "dollar",   "dollars",   "euro",     "euros",
    "pound",    "pounds",   "shekel",  "shekels",  "percent",   "today",    "yesterday", "tomorrow", "monday",
    "tuesday",  "wednesday", "thursday", "friday", "saturday",  "sunday",   "am",        "pm",       "yes"};
const Words kProtectedHebrew = {
    "אפס",    "אחד",    "אחת",    "שני",    "שניים",  "שתי",    "שתיים",  "שלוש",   "שלושה",  "ארבע",
    "ארבעה",  "חמש",    "חמישה",  "שש",     "שישה",   "שבע",    "שבעה",   "שמונה",  "תשע",    "תשעה",
    "עשר",    "עשרה",   "עשרים",  "שלושים", "ארבעים", "חמישים", "שישים",  "שבעים",  "שמונים", "תשעים",
    "מאה",    "מאות",   "אלף",    "אלפים",  "מיליון", "דולר",   "דולרים", "אירו",   "שקל",    "שקלים",
    "אחוז",   "אחוזים", "היום",   "אתמול",  "מחר",    "כן"};
const Words kNegations = {"no", "not", "nor", "never", "neither", "without", "לא", "אל",
                              "אין", "בלי", "ללא", "אינו", "אינה", "אינם", "אינן"};
const Words kHedges = {"maybe", "perhaps", "possibly", "probably", "אולי", "כנראה"};
// Skipped when a negation's scope is collected, so "not to go" and "not go" have the same scope.
const Words kScopeParticles = {"a", "an", "to", "the"};
const Words kStopWords = {"a", "an", "is", "to", "of", "the", "are", "was", "and", "were"};
const Words kDeterminers = {"the",  "any",  "new",  "old",   "this",  "that",  "each",  "last",   "next",
                                "same", "which", "every", "other", "first", "right", "wrong", "another"};
const Words kAfterInterjection = {"i",   "we",  "he",   "it",   "so",   "no",   "i'm",  "you",  "she",  "why",
                                      "how", "but", "they", "it's", "that", "this", "what", "wait", "okay", "let's"};
const Words kCorrectionCues = {"sorry", "actually", "סליחה", "בעצם"};
const Words kWeekdays = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
const Words kFillers = {"um", "uh", "like", "אממ"};
const Words kLikeSubjects = {"i", "we", "you", "they", "would"};
const Words kLiteralUse = {"word", "called", "literal", "מילה", "המילה"};
// These entries carry the "w:" tag, unlike the other lists, because rejection compares them with
// whole tokens.
const Words kFirstPerson = {"w:i", "w:אני"};
// The position of a word is its value, from "zero" at 0 to "twenty" at 20. normalize computes the
// number from the index, so the order must hold and no entry may be inserted in between.
const Words kNumberWords = {"zero",    "one",     "two",      "three",    "four",     "five",    "six",
                                "seven",   "eight",   "nine",     "ten",      "eleven",   "twelve",  "thirteen",
                                "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

struct Expansion {
  std::string_view word;
  std::array<std::string_view, 2> words;
};
constexpr std::array<Expansion, 14> kContractions = {{
    {"i'm", {"i", "am"}},         {"it's", {"it", "is"}},       {"i've", {"i", "have"}},
    {"i'll", {"i", "will"}},      {"we're", {"we", "are"}},     {"we've", {"we", "have"}},
    {"we'll", {"we", "will"}},    {"you're", {"you", "are"}},   {"that's", {"that", "is"}},
    {"you've", {"you", "have"}},  {"you'll", {"you", "will"}},  {"they're", {"they", "are"}},
    {"they've", {"they", "have"}}, {"they'll", {"they", "will"}},
}};

bool has_any(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

bool is_number(std::string_view token) { return token.starts_with("n:"); }

std::size_t saturating(std::size_t bytes, std::size_t factor, std::size_t extra) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Tests the bound by division before multiplying, so a huge size gives the maximum instead of
  // wrapping to a small limit. `factor` must not be zero. 10 bytes with 3 and 128 give 158.
  if (bytes > (kMax - extra) / factor) return kMax;
  return factor * bytes + extra;
}

// "1,000,000.5" with optional leading signs: a number written with thousands separators.
bool thousands_grouped(std::string_view number) {
  std::size_t i = 0;
  while (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  // Counts the whole run of digits from a position and gives 0 at the end of the text. A group of
  // four, as in "1,0000", therefore fails the test for exactly three.
  auto digits = [&](std::size_t from) {
    std::size_t end = from;
    while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
    return end - from;
  };
  const std::size_t first = digits(i);
  if (first < 1 || first > 3) return false;
  i += first;
  std::size_t groups = 0;
  while (i < number.size() && number[i] == ',') {
    if (digits(i + 1) != 3) return false;
    // Steps over the comma and its three digits.
    i += 4;
    ++groups;
  }
  // Without a comma there is nothing to strip: "100" ends here, while "1000" has already failed on
  // its four leading digits.
  if (groups == 0) return false;
  if (i == number.size()) return true;
  if (number[i] != '.') return false;
  const std::size_t fraction = digits(i + 1);
  // The fraction needs a digit and must end the text, so "1,000.5" passes and "1,000." does not.
  return fraction > 0 && i + 1 + fraction == number.size();
}

// Letters of a script present in the text.
struct Scripts {
  bool latin = false;
  bool hebrew = false;
};
// Hebrew counts by its letters alone, not by points or marks. Text in other scripts sets neither
// flag, and so do digits and punctuation.
Scripts scripts_of(std::string_view text) {
  Scripts found;
  for (const auto& c : base::unicode::decode(text)) {
    const char32_t code = c.code;
    found.latin = found.latin || (code < 0x80 && internal::is_letter(code)) || (code >= 0xC0 && code <= 0x24F);
    found.hebrew = found.hebrew || (code >= 0x05D0 && code <= 0x05EA);
  }
  return found;
}

// The lemmas after each negation in the list, up to `window` of them, skipping particles.
struct Scope {
  std::string negation;
  std::vector<std::string> words;
};
// The window counts collected words, not positions, so skipped particles use none of it: "not to
// go home" with a window of 2 gives "go" and "home". Lists hold no gaps, so a scope can run on
// into the next sentence.
std::vector<Scope> negation_scopes(const List& list, std::size_t window) {
  std::vector<Scope> scopes;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto word = word_of(list[k]);
    if (!word || !negation(*word)) continue;
    Scope scope{list[k], {}};
    for (std::size_t next = k + 1; next < list.size() && scope.words.size() < window; ++next)
      if (!is_word(list[next], kScopeParticles)) scope.words.push_back(scope_word(list[next]));
    scopes.push_back(std::move(scope));
  }
  return scopes;
}

// The first four characters (code points) of a lemma, when it has more than four.
std::optional<std::string_view> long_prefix(std::string_view word) {
  // Counts code points rather than bytes, so a Hebrew letter weighs the same as a Latin one. The
  // fifth character's byte offset is where the prefix ends: "forget" gives "forg", and "walk"
  // gives nothing.
  const auto chars = base::unicode::decode(word);
  if (chars.size() <= 4) return std::nullopt;
  return word.substr(0, chars[4].begin);
}

bool contains_run(const std::vector<std::string>& haystack, const std::vector<std::string>& run) {
  return std::search(haystack.begin(), haystack.end(), run.begin(), run.end()) != haystack.end();
}

}  // namespace

bool protected_word(std::string_view word, bool broad) {
  if (among(kProtectedEnglish, word) || among(kProtectedHebrew, word)) return true;
  return broad && (negation(word) || among(kHedges, word));
}

bool negation(std::string_view word) { return among(kNegations, word); }

// Irregular forms are folded before any suffix is cut, otherwise "does" or "being" would go
// through the suffix rules. The result need not be a real word: "this" becomes "thi", which does
// no harm because both sides are folded alike.
std::string scope_word(std::string_view token) {
  const std::string_view text = word_of(token).value_or(token);
  if (among({"is", "are", "was", "were", "been", "being"}, text)) return "be";
  if (among({"did", "does"}, text)) return "do";
  if (among({"has", "had"}, text)) return "have";
  for (std::string_view suffix : {"ing", "ed", "s"}) {
    if (!text.ends_with(suffix)) continue;
    const std::string_view rest = text.substr(0, text.size() - suffix.size());
    const bool ascii = std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // More than two bytes must remain, so "walks" becomes "walk" while "sing" and "bus" stay
    // whole.
    if (rest.size() > 2 && ascii) return std::string(rest);
    // The first suffix that matches settles it; a word too short to lose it is not tried against
    // the others.
    break;
  }
  return std::string(text);
}

bool correctable(std::string_view token) { return is_number(token) || is_word(token, kWeekdays); }

bool interjection(const Tokens& tokens, std::size_t index) {
  if (index >= tokens.items.size() || tokens.items[index] != "w:no") return false;
  // Past the first token, a line break or sentence end must come before the "no".
  if (index != 0 && !has_any(tokens.gaps[index], "\n!.?")) return false;
  if (has_any(tokens.gaps[index + 1], ",.?!")) return true;
  return index + 1 < tokens.items.size() && is_word(tokens.items[index + 1], kAfterInterjection);
}

List without_interjections(const Tokens& tokens) {
  List out;
  for (std::size_t k = 0; k < tokens.items.size(); ++k)
    if (!interjection(tokens, k)) out.push_back(tokens.items[k]);
  return out;
}

// Drops the numbers a rewrite adds when it lays text out as a list. In "1. Buy milk\n2. Buy eggs"
// the 1 opens the text and the 2 follows a line break, and both are followed by a dot, so neither
// becomes an anchor. Strict mode keeps interjections here because compared_source keeps them too.
List without_list_markers(const Tokens& tokens, bool lists, bool strict) {
  List out;
  for (std::size_t k = 0; k < tokens.items.size(); ++k) {
    const std::string& gap_after = tokens.gaps[k + 1];
    const bool marker = lists && is_number(tokens.items[k]) && (k == 0 || has_any(tokens.gaps[k], "\n")) &&
                        (gap_after.starts_with(")") || gap_after.starts_with("."));
    if (marker || (!strict && interjection(tokens, k))) continue;
    out.push_back(tokens.items[k]);
  }
  return out;
}

List expand_contractions(const List& list) {
  List out;
  out.reserve(list.size());
  for (const auto& token : list) {
    const auto word = word_of(token);
    const auto* expansion = word ? std::find_if(kContractions.begin(), kContractions.end(),
                                                [&](const Expansion& e) { return e.word == *word; })
                                 : kContractions.end();
    if (expansion == kContractions.end()) {
      out.push_back(token);
      continue;
    }
    // The pieces get the word tag again so later steps see ordinary tokens; "i'm" becomes "w:i"
    // and "w:am", which lets the speaker test find the "i".
    for (std::string_view piece : expansion->words) out.push_back("w:" + std::string(piece));
  }
  return out;
}

List without_self_corrections(const List& list) {
  // "at 5 sorry 6" says 6: the corrected value and the cue go. Kept as a stack, which removes the
  // same tokens as rescanning from the position before each removal, in linear time.
  List out;
  for (std::size_t k = 0; k < list.size(); ++k) {
    // Both neighbours of the cue must be of the same kind, number with number or weekday with
    // weekday, so "5 sorry monday" stays whole. The left neighbour is taken from `out`, which
    // makes chains work: "5 sorry 6 sorry 7" leaves 7.
    if (!out.empty() && k + 1 < list.size() && is_word(list[k], kCorrectionCues) && correctable(out.back()) &&
        correctable(list[k + 1]) && is_number(out.back()) == is_number(list[k + 1])) {
      // Removes the old value and skips the cue; the next pass adds the new value.
      out.pop_back();
      continue;
    }
    out.push_back(list[k]);
  }
  return out;
}

// In "the new one" the word is a pronoun, not an amount. It has to go before normalize, which
// would turn it into "n:1" and so into an anchor. The word before it is looked up in the input
// list, not in `out`.
List without_pronoun_one(const List& list) {
  List out;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (!(list[k] == "w:one" && k > 0 && is_word(list[k - 1], kDeterminers))) out.push_back(list[k]);
  return out;
}

List collapse_repeats(const List& list) {
  List out;
  std::size_t k = 0;
  while (k < list.size()) {
    bool skipped = false;
    // Tries the longest run first and compares the end of the output with what comes next. For "i
    // want to i want to go" the output holds three tokens at k = 3, the run of three matches, and
    // k jumps to 6. A token said three times is dropped twice, leaving one.
    for (std::size_t n = 8; n >= 1 && !skipped; --n) {
      if (out.size() < n || k + n > list.size()) continue;
      if (std::equal(out.end() - static_cast<std::ptrdiff_t>(n), out.end(), list.begin() + static_cast<std::ptrdiff_t>(k))) {
        k += n;
        skipped = true;
      }
    }
    // Reached when no run matched. Either way k moves on, so the loop ends.
    if (!skipped) out.push_back(list[k++]);
  }
  return out;
}

List normalize(const List& list, bool strict) {
  List out;
  out.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    std::string token = list[k];
    // Strict mode leaves the commas in, so "1,000" and "1000" then count as different anchors.
    if (!strict && is_number(token) && thousands_grouped(std::string_view(token).substr(2)))
      std::erase(token, ',');
    if (const auto word = word_of(token); word && word->ends_with("'s")) {
      const std::string_view base = word->substr(0, word->size() - 2);
      // `base` points into `token`; the new string is built before the assignment replaces it.
      // "monday's" becomes "monday", while "dog's" is left alone.
      if (protected_word(base, true)) token = "w:" + std::string(base);
    }
    // The word is read again because the step above may have replaced the token, which makes the
    // earlier view stale. "five's" thus ends as "n:5".
    if (const auto word = word_of(token)) {
      const auto* found = std::find(kNumberWords.begin(), kNumberWords.end(), *word);
      if (found != kNumberWords.end()) token = "n:" + std::to_string(found - kNumberWords.begin());
    }
    // Read before the token is moved from, and after number words are converted, so "five p m" is
    // joined as well.
    const bool number = is_number(token);
    out.push_back(std::move(token));
    // "5 p m" (or "5 p.m.") is "5 pm".
    if (number && k + 2 < list.size() && (list[k + 1] == "w:a" || list[k + 1] == "w:p") && list[k + 2] == "w:m") {
      out.push_back(list[k + 1] == "w:a" ? "w:am" : "w:pm");
      // Skips the two letters just joined; the loop adds the step past the number.
      k += 2;
    }
  }
  return out;
}

// The order matters. Interjections are found through the gaps, which are lost once a plain list
// exists, and by words such as "i'm" that the next step splits. The pronoun "one" must go before
// normalize makes it a number.
List compared_source(const Tokens& source, const Formatting& formatting, bool strict) {
  List list = strict ? source.items : without_interjections(source);
  list = expand_contractions(list);
  if (formatting.self_corrections) list = without_self_corrections(list);
  if (!strict) list = without_pronoun_one(list);
  return normalize(collapse_repeats(list), strict);
}

// There is no self-correction step here: the output is expected to hold the corrected value
// already, so both values left in it would show up as an extra anchor.
List compared_target(const Tokens& output, const Formatting& formatting, bool strict) {
  List list = expand_contractions(without_list_markers(output, formatting.lists, strict));
  if (!strict) list = without_pronoun_one(list);
  return normalize(collapse_repeats(list), strict);
}

List anchors(const List& list, bool strict, bool remove_fillers) {
  List out;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string& token = list[k];
    const auto word = word_of(token);
    bool keep;
    // Comes first because "am" and "pm" are protected words too. After a number they are part of a
    // time; elsewhere "am" is the verb, often from an expanded "i'm", and must not be pinned.
    if (token == "w:am" || token == "w:pm") {
      keep = k > 0 && is_number(list[k - 1]);
    } else if (!word) {
      keep = true;
    } else if (*word == "like" && k > 0 && is_word(list[k - 1], kLikeSubjects)) {
      keep = true;
    } else if (protected_word(*word, strict)) {
      keep = true;
    } else {
      keep = false;
      // A word holding a digit, a numeric character or a combining mark is kept exactly, since a
      // small change in it can alter what it says.
      for (const auto& c : base::unicode::decode(*word))
        keep = keep || internal::is_digit(c.code) || internal::is_numeric_char(c.code) || internal::is_word_mark(c.code);
      // Without filler removal the model was told to keep fillers, so they must survive.
      keep = keep || (!remove_fillers && among(kFillers, *word));
    }
    if (keep) out.push_back(token);
  }
  return out;
}

// Pairs the negations by position and wants one lemma in common, equal or with the same
// four-character prefix. The output gets a wider window to leave room for an added word. The
// negation word itself may change, so "never go" can become "not go".
bool negations_kept(const List& source, const List& target) {
  const auto from = negation_scopes(source, 2);
  const auto to = negation_scopes(target, 3);
  if (from.size() != to.size()) return false;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const auto& a = from[k].words;
    const auto& b = to[k].words;
    // Two negations with nothing after them match; if just one side is empty, no lemma can be
    // shared and the pair fails.
    if (a.empty() && b.empty()) continue;
    bool shared = false;
    for (const auto& x : a) {
      for (const auto& y : b) {
        const auto px = long_prefix(x);
        const auto py = long_prefix(y);
        shared = shared || x == y || (px && py && *px == *py);
      }
    }
    if (!shared) return false;
  }
  return true;
}

// Compares negation words exactly and wants the source's first following lemma among the output's
// first three, without the prefix rule. "not forget" against "not forgive" passes the balanced
// check and fails here.
bool negations_kept_strictly(const List& source, const List& target) {
  const auto from = negation_scopes(source, 1);
  const auto to = negation_scopes(target, 3);
  if (from.size() != to.size()) return false;
  for (std::size_t k = 0; k < from.size(); ++k) {
    if (from[k].negation != to[k].negation) return false;
    const auto& b = to[k].words;
    if (from[k].words.empty()) {
      if (!b.empty()) return false;
    } else if (std::find(b.begin(), b.end(), from[k].words.front()) == b.end()) {
      return false;
    }
  }
  return true;
}

bool cues_preserved(const Tokens& source, const Tokens& output, bool spoken_punctuation) {
  const auto& rows = internal::spoken_cue_words();
  const auto& src = source.items;
  const auto& out = output.items;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& phrase = rows[r];
    std::optional<bool> kept_as_words;  // the output spells the phrase somewhere; asked once per row
    // The length is added to k rather than taken from the size, so a phrase longer than the source
    // gives no passes instead of an unsigned wrap.
    for (std::size_t k = 0; k + phrase.size() <= src.size(); ++k) {
      if (!std::equal(phrase.begin(), phrase.end(), src.begin() + static_cast<std::ptrdiff_t>(k))) continue;
      if (!kept_as_words) kept_as_words = contains_run(out, phrase);
      // One spelling of the phrase anywhere in the output settles every occurrence of it in the
      // source.
      if (*kept_as_words) continue;
      // Looks at up to four tokens before the cue. After a negation or a word such as "word" or
      // "called" the phrase was meant literally, so turning "the word comma" into a mark is
      // refused.
      for (std::size_t back = k >= 4 ? k - 4 : 0; back < k; ++back) {
        const auto word = word_of(src[back]);
        if (word && (negation(*word) || among(kLiteralUse, *word))) return false;
      }
      if (!spoken_punctuation) return false;
      const std::size_t after = k + phrase.size();
      bool placed = false;
      for (std::size_t g = 0; g < output.gaps.size() && !placed; ++g) {
        if (!internal::holds_cue_character(output.gaps[g], SPOKEN_CUES[r])) continue;
        // Gap g lies between out[g - 1] and out[g], and the mark must stand where the phrase was.
        // For "send it new line thanks" and "send it\nthanks", gap 2 holds the break between "it"
        // and "thanks", the neighbours of the phrase. A cue at either end of the source has no
        // neighbour to match on that side.
        const bool before_ok = k == 0 || (g > 0 && out[g - 1] == src[k - 1]);
        const bool after_ok = after == src.size() || (g < out.size() && out[g] == src[after]);
        placed = before_ok && after_ok;
      }
      if (!placed) return false;
    }
  }
  return true;
}

std::optional<std::string_view> rejection(std::string_view source, std::string_view output,
                                          const Formatting& formatting, PolishCheck check) {
  // An output that passes this test is accepted at every check level, ahead of all reasons below.
  if (preserves(source, output, formatting.spoken_punctuation, formatting.remove_fillers)) return std::nullopt;
  if (base::unicode::blank(output) || output.find('\0') != std::string_view::npos) return "empty";
  const Scripts from = scripts_of(source);
  const Scripts to = scripts_of(output);
  // Works in both directions: a script that appears is refused like one that is lost.
  if (from.latin != to.latin || from.hebrew != to.hebrew) return "script";
  if (check == PolishCheck::off) return std::nullopt;
  const bool strict = check == PolishCheck::strict;
  // Counted in bytes, and tested before the two token lists are built.
  if (output.size() > saturating(source.size(), 3, 128)) return "length";

  const Tokens source_tokens = tokens(source);
  const Tokens output_tokens = tokens(output);
  const List src = compared_source(source_tokens, formatting, strict);
  const List out = compared_target(output_tokens, formatting, strict);
  // Order counts as well as content. Strict anchors include negations, so a dropped "not" is
  // reported here and not as "negation".
  if (anchors(src, strict, formatting.remove_fillers) != anchors(out, strict, formatting.remove_fillers))
    return "anchors";
  if (!(strict ? negations_kept_strictly(src, out) : negations_kept(src, out))) return "negation";
  if (!cues_preserved(source_tokens, output_tokens, formatting.spoken_punctuation)) return "cues";

  std::unordered_set<std::string> grounded;
  for (const auto& token : src)
    if (const auto word = word_of(token); word && !among(kStopWords, *word)) grounded.insert(scope_word(token));
  // A source with nothing but numbers, symbols and stop words gives no lemmas to compare, so the
  // test is skipped.
  if (!grounded.empty()) {
    std::size_t said = 0;
    std::size_t found = 0;
    for (const auto& token : out) {
      const auto word = word_of(token);
      if (!word || among(kStopWords, *word)) continue;
      ++said;
      found += grounded.contains(scope_word(token)) ? 1 : 0;
    }
    // At least half of the output's counted words must come from the source. "The weather is nice
    // today." against "please send the report today" counts three words and finds one, and 2 < 3
    // refuses it. Two out of four would pass.
    if (said == 0 || 2 * found < said) return "grounding";
  }

  // Asks whether the speaker appears at all, not how often, and treats "i" and its Hebrew form as
  // the same.
  auto first_person = [](const List& list) {
    return std::any_of(list.begin(), list.end(), [](const std::string& t) { return among(kFirstPerson, t); });
  };
  if (first_person(src) != first_person(out)) return "speaker";
  return std::nullopt;
}

}  // namespace cleanup::validation::polish

namespace cleanup::validation {

std::optional<std::string_view> polish_rejection(std::string_view source, std::string_view output,
                                                 const polish::Formatting& formatting, polish::PolishCheck check) {
  return polish::rejection(source, output, formatting, check);
}

std::expected<void, transcription::ApiError> validate_polish(std::string_view source, std::string_view output,
                                                             const polish::Formatting& formatting,
                                                             polish::PolishCheck check) {
  // An empty reason means success; the reason word is dropped here, so callers that need it use
  // polish_rejection.
  if (!polish::rejection(source, output, formatting, check)) return {};
  return std::unexpected(transcription::failure(
      transcription::ErrorCode::invalid_provider_response,
      "Polishing changed protected values, negation or language, or returned unrelated text. The original text is "
      "available.",
      transcription::Retry::yes));
}

}  // namespace cleanup::validation
