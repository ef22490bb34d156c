// The Gemini generateContent body: an instruction, the audio (inline as base64, or as the URI of
// an uploaded file) and fixed generation settings, every object compact with its keys in
// ascending byte order. The inline body is never built whole: only its envelope (the text before
// and after the base64 audio) is held, and its exact length is known in advance. Also the reading
// of the transcript from Gemini's answer. No I/O; any thread.
#pragma once

#include <cstdint>

#include "apps/api/providers/cloud/upload.h"
#include "apps/api/transcription/request.h"
#include "base/json/document.h"

namespace providers::cloud {

// Bodies up to this many bytes carry the audio inline; larger ones go through the file upload.
inline constexpr std::uint64_t kInlineLimit = 20'000'000;

}  // namespace providers::cloud

namespace providers::cloud::upload {

// `audio_part` is {"inlineData": {...}} or {"fileData": {...}}.
base::json::Value gemini_body(const transcription::TranscriptionOptions& options, base::json::Value audio_part);
// The body's text around the base64 audio of an inline request.
transcription::Result<Envelope> inline_envelope(const transcription::TranscriptionOptions& options,
                                                std::string_view mime);
// prefix + 4 * ceil(audio / 3) + suffix, or the size error when that passes 64 bits.
transcription::Result<std::uint64_t> inline_size(std::uint64_t audio, std::uint64_t prefix, std::uint64_t suffix);

}  // namespace providers::cloud::upload

namespace providers::cloud {

// The transcript of a parsed success answer: the texts of the one candidate's non-thought parts,
// joined; a block or a safety stop is the declined error, a token stop the truncated error.
transcription::Result<std::string> gemini_text(const base::json::Value& answer);

}  // namespace providers::cloud
