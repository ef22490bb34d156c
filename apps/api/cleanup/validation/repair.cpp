/*
 * Cuts both texts into sentences, turns each into a set of token ids, and aligns the two sides
 * with a dynamic-programming table that pairs one to three sentences with one to three. The best
 * path is read back from the last cell, and each of its groups is checked alone: a passing group
 * contributes the rewrite, a failing one the original. The mixed text must then pass the same
 * check as a whole, since passing in parts does not prove that.
 */
#include "apps/api/cleanup/validation/repair.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "apps/api/cleanup/validation/internal/characters.h"
#include "apps/api/cleanup/validation/tokens.h"
#include "base/unicode/unicode.h"

namespace cleanup::validation::repair {
namespace {

// Bounds the quadratic work: at most 257 × 257 = 66,049 cells, each trying six shapes.
constexpr std::size_t kMaxSentences = 256;
// Must be at least the largest count in kShapes, because the alignment looks up precomputed runs
// of that length.
constexpr std::size_t kMaxGroup = 3;

struct Shape {
  std::size_t a;  // source sentences
  std::size_t b;  // output sentences
};
// Tried in this order; on equal scores the first shape found stays.
constexpr std::array<Shape, 6> kShapes = {{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 3}, {3, 1}}};

bool terminator(char32_t c) { return c == U'.' || c == U'?' || c == U'!' || c == 0x2026; }

bool says_something(char32_t c) {
  return internal::is_letter(c) || internal::is_digit(c) || internal::is_numeric_char(c);
}

using WordSet = std::vector<std::uint32_t>;  // sorted token ids

// The word sets of every run of one to three consecutive sentences of a side: runs[i][a - 1].
class Side {
 public:
  // Both sides must be built with the same `ids` map, or equal words would get different numbers
  // and never count as shared. The text is held as a view and has to outlive the Side.
  Side(std::string_view text, std::vector<Range> ranges, std::unordered_map<std::string, std::uint32_t>& ids)
      : text_(text), ranges_(std::move(ranges)) {
    std::vector<WordSet> single;
    for (const auto& range : ranges_) {
      WordSet set;
      for (auto& token : tokens(slice(range.begin, range.end)).items) {
        // A new token takes the map's size before insertion as its id, giving 0, 1, 2 and so on; a
        // known token keeps the id it has.
        const auto [at, added] = ids.try_emplace(std::move(token), static_cast<std::uint32_t>(ids.size()));
        set.push_back(at->second);
      }
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
      single.push_back(std::move(set));
    }
    runs_.resize(single.size());
    for (std::size_t i = 0; i < single.size(); ++i) {
      WordSet run;
      // Each longer run is the previous union plus one sentence. Runs stop at the end of the text,
      // so the last sentence has a single entry and the one before it two.
      for (std::size_t a = 1; a <= kMaxGroup && i + a <= single.size(); ++a) {
        WordSet merged;
        std::set_union(run.begin(), run.end(), single[i + a - 1].begin(), single[i + a - 1].end(),
                       std::back_inserter(merged));
        run = std::move(merged);
        runs_[i].push_back(run);
      }
    }
  }

  std::size_t size() const { return ranges_.size(); }
  // Valid only for a from 1 to kMaxGroup with i + a <= size().
  const WordSet& run(std::size_t i, std::size_t a) const { return runs_[i][a - 1]; }
  // The text of sentences i to i + count - 1.
  std::string_view group(std::size_t i, std::size_t count) const {
    return slice(ranges_[i].begin, ranges_[i + count - 1].end);
  }

 private:
  std::string_view slice(std::size_t begin, std::size_t end) const { return text_.substr(begin, end - begin); }

  std::string_view text_;
  std::vector<Range> ranges_;
  std::vector<std::vector<WordSet>> runs_;
};

// Counts common ids in one linear merge pass; both sets must be sorted and free of duplicates.
std::size_t shared_count(const WordSet& a, const WordSet& b) {
  std::size_t count = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++count;
      ++x;
      ++y;
    }
  }
  return count;
}

// One alignment state: whether it can be reached, its best score, and the shape (a, b) of the last
// group on the way there, which the walk back subtracts.
struct Cell {
  bool set = false;
  std::int64_t score = 0;
  std::uint8_t a = 0;
  std::uint8_t b = 0;
};

}  // namespace

std::vector<Range> sentences(std::string_view text) {
  const auto chars = base::unicode::decode(text);
  std::vector<std::size_t> starts;  // character index of each sentence's start
  if (!chars.empty()) starts.push_back(0);
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i].code;
    // Only the character right after a terminator counts, so "3.14" stays whole and "Wait...
    // what?" splits after the third dot. A line feed needs nothing after it.
    const bool ends = c == U'\n' || (terminator(c) && i + 1 < chars.size() && base::unicode::is_white_space(chars[i + 1].code));
    if (!ends) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < chars.size() && base::unicode::is_white_space(chars[j].code)) ++j;
    // No start is recorded at the end of the text, so trailing white space stays with the last
    // sentence and no empty range arises.
    if (j < chars.size()) starts.push_back(j);
    i = j;
  }
  std::vector<Range> ranges;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t from = starts[k];
    const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : chars.size();
    const bool speaks = std::any_of(chars.begin() + static_cast<std::ptrdiff_t>(from),
                                    chars.begin() + static_cast<std::ptrdiff_t>(to),
                                    [](const base::unicode::Char& ch) { return says_something(ch.code); });
    // The first piece is pushed even when wordless, so ranges.back() exists for each later piece
    // that joins.
    if (k > 0 && !speaks)
      ranges.back().end = chars[to - 1].end;
    else
      ranges.push_back({chars[from].begin, chars[to - 1].end});
  }
  return ranges;
}

std::optional<Repaired> repair(std::string_view source, std::string_view output, const polish::Formatting& formatting,
                               polish::PolishCheck check) {
  auto source_ranges = sentences(source);
  auto output_ranges = sentences(output);
  if (source_ranges.size() > kMaxSentences || output_ranges.size() > kMaxSentences) return std::nullopt;
  std::unordered_map<std::string, std::uint32_t> ids;
  const Side from(source, std::move(source_ranges), ids);
  const Side to(output, std::move(output_ranges), ids);
  const std::size_t rows = from.size() + 1;
  const std::size_t columns = to.size() + 1;

  // Best signed score of aligning the first i source with the first j output sentences.
  std::vector<Cell> table(rows * columns);
  table[0].set = true;
  // Row order is enough: each shape consumes at least one sentence on both sides, so a cell's
  // score is final before it is read.
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      const Cell cell = table[i * columns + j];
      if (!cell.set) continue;
      for (const auto& [a, b] : kShapes) {
        if (i + a > from.size() || j + b > to.size()) continue;
        const WordSet& x = from.run(i, a);
        const WordSet& y = to.run(j, b);
        const auto shared = static_cast<std::int64_t>(shared_count(x, y));
        // A shared word costs 1 in each set and earns 4, a net gain of 2; an unshared word costs
        // 1, and each sentence beyond a one-to-one pair costs 1. "meet at 5." with "Meet at 6."
        // gives 2 - 2 - 3 - 3 + 4 × 2 = 2.
        const std::int64_t candidate = cell.score + 2 - static_cast<std::int64_t>(a + b) -
                                       static_cast<std::int64_t>(x.size()) - static_cast<std::int64_t>(y.size()) +
                                       4 * shared;
        Cell& next = table[(i + a) * columns + (j + b)];
        // The strict comparison keeps the earlier candidate on a tie. Cells are visited by rising
        // i, then j, so that is the group with the larger a, then the larger b.
        if (!next.set || next.score < candidate)
          next = {true, candidate, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
      }
    }
  }
  // The end is out of reach when one side has more than three times the sentences of the other, or
  // when just one side is empty.
  if (!table.back().set) return std::nullopt;

  struct Group {
    std::size_t i, j, a, b;
  };
  std::vector<Group> groups;
  // Each cell on this path was reached by a shape of at least one sentence a side, so i and j
  // reach 0 together. Groups come out last first, hence the reversal.
  for (std::size_t i = from.size(), j = to.size(); i > 0 || j > 0;) {
    const Cell& cell = table[i * columns + j];
    i -= cell.a;
    j -= cell.b;
    groups.push_back({i, j, cell.a, cell.b});
  }
  std::reverse(groups.begin(), groups.end());

  Repaired repaired;
  bool used_model = false;
  for (const auto& group : groups) {
    const std::string_view original = from.group(group.i, group.a);
    const std::string_view rewritten = to.group(group.j, group.b);
    if (!polish::rejection(original, rewritten, formatting, check)) {
      repaired.text += rewritten;
      used_model = true;
    } else {
      // The original words with the rewrite's spacing after them, so the layout stays the model's.
      repaired.text += base::unicode::trim(original);
      repaired.text += rewritten.substr(base::unicode::trim_end(rewritten).size());
      repaired.kept += group.a;
    }
  }
  // kept == 0 means each group used the rewrite, so the mix would only be the output again;
  // without used_model it would hold nothing of the model's.
  if (!used_model || repaired.kept == 0 || polish::rejection(source, repaired.text, formatting, check))
    return std::nullopt;
  return repaired;
}

}  // namespace cleanup::validation::repair
