// The limits of the personal dictionary, one set for the stored document and for the dictionary a
// transcript is processed with: at most 200 entries per kind, every text value non-blank, without
// NUL and at most 8192 bytes, and at most 256 KiB of compact JSON. Pure; any thread.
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

// What a save of the dictionary must meet: validate_document, then every text, enabled or not, by
// the rule sync and the portable file hold it to, where a text of only U+FEFF and white space is
// blank too (the limits error). A document read from disk is held to validate_document alone, so
// that an entry saved before that rule keeps the dictionary and dictation working until it is
// mended; the next save from the screen or an export refuses it, and sync leaves it out.
transcription::Result<void> validate_save(const transcription::VocabularyDocument& document);

// True for ids whose first ten bytes are 00 00 00 00 00 00 40 00 80 00.
bool reserved_id(const base::Uuid& id);

}  // namespace vocabulary
