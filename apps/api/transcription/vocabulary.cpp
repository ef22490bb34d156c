/*
 * Converts between the plain vocabulary and the stored document, and manages the identities of the
 * stored entries. from_vocabulary leaves the ids empty, so assign_ids has to run before entries
 * can be told apart by id. active drops ids and flags, so converting its result back yields only
 * enabled entries without identity.
 */
#include "apps/api/transcription/vocabulary.h"

namespace transcription {

VocabularyDocument VocabularyDocument::from_vocabulary(Vocabulary plain) {
  VocabularyDocument doc;
  for (auto& h : plain.hints) doc.hints.push_back(HintEntry{std::nullopt, std::move(h), true});
  for (auto& c : plain.corrections)
    doc.corrections.push_back(CorrectionEntry{std::nullopt, std::move(c.from), std::move(c.to), true});
  for (auto& s : plain.snippets)
    doc.snippets.push_back(SnippetEntry{std::nullopt, std::move(s.phrase), std::move(s.text), true});
  return doc;
}

Vocabulary VocabularyDocument::active() const {
  Vocabulary out;
  for (const auto& h : hints)
    if (h.enabled) out.hints.push_back(h.text);
  for (const auto& c : corrections)
    if (c.enabled) out.corrections.push_back(Correction{c.from, c.to});
  for (const auto& s : snippets)
    if (s.enabled) out.snippets.push_back(Snippet{s.phrase, s.text});
  return out;
}

bool VocabularyDocument::assign_ids() {
  bool assigned = false;
  // An id already present is kept, so a second call changes nothing and returns false.
  auto give = [&](std::optional<base::Uuid>& id) {
    if (id) return;
    id = base::Uuid::v4();
    assigned = true;
  };
  for (auto& h : hints) give(h.id);
  for (auto& c : corrections) give(c.id);
  for (auto& s : snippets) give(s.id);
  return assigned;
}

// Disabled entries are included, so positions need not match those in active(). With two hints and
// one correction, the first snippet's id is at index 3.
std::vector<std::optional<base::Uuid>> VocabularyDocument::ids() const {
  std::vector<std::optional<base::Uuid>> out;
  out.reserve(hints.size() + corrections.size() + snippets.size());
  for (const auto& h : hints) out.push_back(h.id);
  for (const auto& c : corrections) out.push_back(c.id);
  for (const auto& s : snippets) out.push_back(s.id);
  return out;
}

}  // namespace transcription
