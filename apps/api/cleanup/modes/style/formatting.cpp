/*
 * Turns a set of style preferences into the fixed text given to the model. instructions() picks
 * one constant for each preference and ends with the shared closing paragraph. A preference that
 * is switched off still contributes a sentence with the opposite wish, so the number and order of
 * lines stay the same for every combination.
 */
#include "apps/api/cleanup/modes/style/formatting.h"

namespace cleanup::modes::style {
namespace {

// Indexed by the value of Rewrite, so the order must follow the enum: light 0, polished 1, concise
// 2. The last entry is two adjacent literals that join into one string; a comma between them would
// make a fourth entry.
constexpr std::string_view kRewrite[] = {
    "Keep the original wording wherever possible; make only light grammatical and punctuation corrections.",
    "Polish grammar and flow while preserving the speaker's voice, meaning and all substantive information.",
    "Rewrite as concise finished prose. Remove redundant phrasing, but preserve all substantive information and "
    "the speaker's tone.",
};

// Indexed by the value of Layout: automatic 0, single_line 1.
constexpr std::string_view kLayout[] = {
    "Use paragraph breaks between distinct ideas, not at every pause or sentence.",
    "Keep editable output on one line. Use inline punctuation instead of paragraph or list breaks. Protected "
    "snippets keep their exact formatting.",
};

// Adjacent literals join with nothing in between, so each piece but the last ends in a space. A
// line feed inside a constant would break the count of seven lines.
constexpr std::string_view kVerticalLists =
    "When the speaker names a grocery list, shopping list, checklist, list of items, or steps and then enumerates "
    "the items, format the enumeration as a vertical list. This is required even when a conversational or "
    "hypothetical introduction comes first. Keep that introduction as prose, end it with a colon, and put each item "
    "on its own bullet line. Use numbered lines for ordered steps. A sentence merely discussing lists without "
    "enumerating items stays prose.";
// Stands both for lists switched off and for the single-line layout.
constexpr std::string_view kInlineLists = "Keep enumerations inline; do not create bullet or numbered lists.";

constexpr std::string_view kRemoveFillers =
    "Remove nonmeaningful fillers, accidental repetitions and abandoned false starts. Keep meaningful emphasis and "
    "uncertainty.";
constexpr std::string_view kKeepFillers = "Preserve fillers, repetitions and false starts.";

constexpr std::string_view kResolveCorrections =
    "Resolve explicit self-corrections: 'Tuesday, actually Thursday' becomes 'Thursday'. Keep the corrected value, "
    "not both. Do not guess ambiguous recognition errors.";
constexpr std::string_view kKeepCorrections = "Preserve spoken corrections as spoken; do not remove earlier alternatives.";

constexpr std::string_view kSpokenCues =
    "Interpret clear spoken formatting cues such as 'open quote', 'close quote', 'colon', 'dot dot dot', 'open "
    "parentheses', 'close parentheses', 'new line' and 'new paragraph', including their Hebrew equivalents. "
    "Distinguish formatting intent from literal discussion: 'it does not add new lines' stays prose. Use apostrophes "
    "for contractions and possession; quoted speech uses quotation marks; parenthetical asides may use parentheses. "
    "Do not mechanically convert every mention of punctuation.";
// Turns off the spoken commands only; ordinary punctuation is still asked for.
constexpr std::string_view kLiteralCues =
    "Do not convert spoken punctuation or layout commands; preserve their words. Still punctuate sentences "
    "naturally.";

// The \n sequences are backslash and n, not line breaks: the paragraph is one line. The Hebrew is
// stored in logical order.
constexpr std::string_view kClosing =
    "These preferences override conflicting style requests above. Examples when the corresponding preference is "
    "enabled: 'buy these items apples milk bread' -> 'Buy these items:\\n- Apples\\n- Milk\\n- Bread'; "
    "'הוא אמר פתח מירכאות אני מגיע סגור מירכאות' -> 'הוא אמר: \"אני מגיע\"'; "
    "'תשלח את ה pull request מחר בעצם ביום חמישי' -> 'תשלח את ה-pull request ביום חמישי'. Examples illustrate "
    "formatting only; never add their content to the output.";

}  // namespace

std::string Formatting::instructions() const {
  // The single-line layout wins over `lists`. Otherwise the second line would forbid list breaks
  // while the third demanded a vertical list.
  const bool vertical = layout == Layout::automatic && lists;
  const std::string_view lines[] = {
      kRewrite[static_cast<std::size_t>(rewrite)],
      kLayout[static_cast<std::size_t>(layout)],
      vertical ? kVerticalLists : kInlineLists,
      remove_fillers ? kRemoveFillers : kKeepFillers,
      self_corrections ? kResolveCorrections : kKeepCorrections,
      spoken_punctuation ? kSpokenCues : kLiteralCues,
      kClosing,
  };
  // Seven lines need six line feeds, so the reserved size is exact: 1931 bytes for the default
  // formatting.
  std::size_t size = std::size(lines) - 1;
  for (auto line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (auto line : lines) {
    // An empty `out` means the first line, which works because none of the constants is empty.
    if (!out.empty()) out.push_back('\n');
    out.append(line);
  }
  return out;
}

}  // namespace cleanup::modes::style
