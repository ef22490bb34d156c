// What names the work of a batch item: the digest of its input (saved audio or source raw text)
// and the fingerprint of that input together with the request's options, profile and the
// processing identity. Equal fingerprints mean the same work, so a stored result may stand in for
// a new one; the bytes hashed must therefore never change between builds (a golden test holds
// them). Pure except `hash_audio`, which reads a file (blocking; any thread).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/api/jobs/batches_records.h"
#include "apps/api/transcription/error.h"
#include "base/json/document.h"

namespace jobs::batches {

// Changing it invalidates every stored fingerprint at once.
inline constexpr std::string_view kStage = "vq113-stages-1";
inline constexpr std::size_t kAudioBlockBytes = 65'536;

// SHA-256 of the bytes as 64 lower-case hex characters.
std::string digest(std::string_view bytes);
// SHA-256 of the file, read in 64 KiB blocks; a failure to open or read is the storage error.
transcription::Result<std::string> hash_audio(const std::filesystem::path& path);
// The digest of {identity, input, operation, options, profile, stage} written compactly with the
// members of every object in ascending byte order of their keys.
transcription::Result<std::string> fingerprint(std::string_view input_hash, const PlanRequest& request,
                                               const base::json::Value& identity);
// The identity of a cleanup item: the execution identity and the source transcript's speech model
// and languages, so that the same raw text from another model is other work.
base::json::Value cleanup_identity(const base::json::Value& execution, const transcription::Transcript& transcript);
// Whether a stored result may stand in for the work: never when a local model takes part, whose
// output depends on what is installed on this machine.
bool cacheable(const PlanRequest& request);

}  // namespace jobs::batches
