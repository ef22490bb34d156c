// The personal dictionary's records: the plain form carried in every transcription's options, and
// the stored, editable document whose entries add an identity and an enabled flag.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "base/uuid.h"

namespace transcription {

struct Correction {
  std::string from;
  std::string to;
  friend bool operator==(const Correction&, const Correction&) = default;
};

struct Snippet {
  std::string phrase;
  std::string text;
  friend bool operator==(const Snippet&, const Snippet&) = default;
};

struct Vocabulary {
  std::vector<std::string> hints;
  std::vector<Correction> corrections;
  std::vector<Snippet> snippets;
  friend bool operator==(const Vocabulary&, const Vocabulary&) = default;
};

struct HintEntry {
  std::optional<base::Uuid> id;
  std::string text;
  bool enabled = false;
  friend bool operator==(const HintEntry&, const HintEntry&) = default;
};

struct CorrectionEntry {
  std::optional<base::Uuid> id;
  std::string from;
  std::string to;
  bool enabled = false;
  friend bool operator==(const CorrectionEntry&, const CorrectionEntry&) = default;
};

struct SnippetEntry {
  std::optional<base::Uuid> id;
  std::string phrase;
  std::string text;
  bool enabled = false;
  friend bool operator==(const SnippetEntry&, const SnippetEntry&) = default;
};

struct VocabularyDocument {
  std::vector<HintEntry> hints;
  std::vector<CorrectionEntry> corrections;
  std::vector<SnippetEntry> snippets;

  // Every plain entry becomes an enabled entry without identity, in order.
  static VocabularyDocument from_vocabulary(Vocabulary plain);
  // The enabled entries in plain form, in document order; ids and flags dropped.
  Vocabulary active() const;
  // Gives every entry without an id a fresh random version-4 UUID; true when any entry got one.
  bool assign_ids();
  // One optional id per entry: hints, then corrections, then snippets.
  std::vector<std::optional<base::Uuid>> ids() const;

  friend bool operator==(const VocabularyDocument&, const VocabularyDocument&) = default;
};

}  // namespace transcription

namespace base::json {
template <>
struct Record<transcription::Correction> {
  using T = transcription::Correction;
  static constexpr std::string_view name = "Correction";
  static constexpr auto fields = std::make_tuple(field("from", &T::from), field("to", &T::to));
};
template <>
struct Record<transcription::Snippet> {
  using T = transcription::Snippet;
  static constexpr std::string_view name = "Snippet";
  static constexpr auto fields = std::make_tuple(field("phrase", &T::phrase), field("text", &T::text));
};
template <>
struct Record<transcription::Vocabulary> {
  using T = transcription::Vocabulary;
  static constexpr std::string_view name = "Vocabulary";
  static constexpr auto fields = std::make_tuple(field("hints", &T::hints), field("corrections", &T::corrections),
                                                 field("snippets", &T::snippets));
};
template <>
struct Record<transcription::HintEntry> {
  using T = transcription::HintEntry;
  static constexpr std::string_view name = "HintEntry";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("text", &T::text), field("enabled", &T::enabled));
};
template <>
struct Record<transcription::CorrectionEntry> {
  using T = transcription::CorrectionEntry;
  static constexpr std::string_view name = "CorrectionEntry";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("from", &T::from), field("to", &T::to),
                                                 field("enabled", &T::enabled));
};
template <>
struct Record<transcription::SnippetEntry> {
  using T = transcription::SnippetEntry;
  static constexpr std::string_view name = "SnippetEntry";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("phrase", &T::phrase),
                                                 field("text", &T::text), field("enabled", &T::enabled));
};
template <>
struct Record<transcription::VocabularyDocument> {
  using T = transcription::VocabularyDocument;
  static constexpr std::string_view name = "VocabularyDocument";
  static constexpr auto fields = std::make_tuple(field("hints", &T::hints), field("corrections", &T::corrections),
                                                 field("snippets", &T::snippets));
};
}  // namespace base::json
