// The limits of the personal dictionary, one set for the stored document and for the dictionary a
// transcript is processed with: at most 200 entries per kind, every text value non-blank, without
// NUL and at most 8192 bytes, and at most 256 KiB of compact JSON; and what a save must meet beyond
// them. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"

namespace vocabulary {

inline constexpr std::size_t kMaxEntriesPerKind = 200;
inline constexpr std::size_t kMaxValueBytes = 8192;
// Also the bound of the file as read and of a PUT body.
inline constexpr std::uint64_t kMaxDocumentBytes = 262'144;

// "invalid_request", not retryable, with the one sentence that names every limit.
transcription::ApiError limits_error();

// Counts, then each value (hints, corrections' from and to, snippets' phrase and text), then the
// compact JSON size; the first breach is the limits error.
transcription::Result<void> validate(const transcription::Vocabulary& vocabulary);

// Every entry checked as if enabled (validate's error unchanged), then the whole document's
// compact JSON size (the limits error), then the ids: a repeated id, or one in the block reserved
// for the synchronised settings records, is "Each dictionary entry needs its own identity."
transcription::Result<void> validate_document(const transcription::VocabularyDocument& document);

// The rule sync and the portable file hold every text to, enabled or not, after validate_document:
// a text of only U+FEFF and white space is blank too (the limits error). The export refuses a
// dictionary that breaks it, since its own import would refuse the file.
transcription::Result<void> validate_save(const transcription::VocabularyDocument& document);

// What a save from the Dictionary screen must meet beyond validate_document (which the store checks
// first), given the stored document it replaces: validate_save's rule for every text the save adds
// or changes. A text that
// the same entry holds in `stored` (the entry with its id, or between entries without one, the one
// at its position) passes as it is, so that an entry an older build stored under laxer rules
// neither blocks saves of other edits nor is lost; a new or changed text of only invisible
// characters is refused with a sentence that names its entry. Last, the dictionary must fit a
// portable file's list (portable_list_bytes at most 262,144), unless it is no longer there than the
// stored one: a dictionary stored before that bound can still be shortened or mended.
transcription::Result<void> validate_change(const transcription::VocabularyDocument& next,
                                            const transcription::VocabularyDocument& stored);

// The compact size of the dictionary list of a portable file made of this document, every entry as
// an export record. An entry without an id counts with one, as a save gives it one; all ids have
// the same length, so the figure is exact.
std::size_t portable_list_bytes(const transcription::VocabularyDocument& document);

// True for ids whose first ten bytes are 00 00 00 00 00 00 40 00 80 00.
bool reserved_id(const base::Uuid& id);

}  // namespace vocabulary
