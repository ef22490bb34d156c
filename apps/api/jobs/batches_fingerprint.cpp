/*
 * Computes the SHA-256 values that tell whether an input is unchanged and whether an earlier
 * result fits. The hash of the audio or text goes into fingerprint together with everything else
 * that shapes the result, and cacheable decides separately whether a matching result may be
 * reused.
 */
#include "apps/api/jobs/batches_fingerprint.h"

#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/json/writer.h"
#include "base/sha256.h"

namespace jobs::batches {

std::string digest(std::string_view bytes) { return base::sha256_hex(bytes); }

transcription::Result<std::string> hash_audio(const std::filesystem::path& path) {
  // Hashes block by block, so a long recording is never held in memory whole.
  base::Sha256 hash;
  auto read = base::fs::read_chunks(path, kAudioBlockBytes, [&](std::string_view piece) {
    hash.update(piece);
    return true;
  });
  if (!read) return std::unexpected(private_files::storage(read.error()));
  return hash.finish_hex();
}

transcription::Result<std::string> fingerprint(std::string_view input_hash, const PlanRequest& request,
                                               const base::json::Value& identity) {
  // The generic value keeps its members sorted by key, at every depth; dump writes it compactly
  // with the byte-stable escaping the stored fingerprints depend on.
  base::json::Value input = base::json::Value::object();
  // Each member is part of the key: renaming, adding or dropping one changes every fingerprint,
  // and stored results no longer match.
  input["stage"] = std::string(kStage);
  input["input"] = std::string(input_hash);
  input["operation"] = std::string(base::json::enum_text(request.operation));
  input["options"] = base::json::to_value(request.options);
  // A missing profile is written as null, so the member is present either way.
  input["profile"] = request.profile ? base::json::to_value(*request.profile) : base::json::Value(nullptr);
  input["identity"] = identity;
  return digest(base::json::dump(input));
}

// A cleanup also depends on how its source was transcribed, so the same text with another source
// language gets another fingerprint.
base::json::Value cleanup_identity(const base::json::Value& execution, const transcription::Transcript& transcript) {
  base::json::Value out = base::json::Value::object();
  out["execution"] = execution;
  out["source_selection"] = base::json::to_value(transcript.selection);
  out["source_input_language"] = base::json::to_value(transcript.input_language);
  out["source_output_language"] = base::json::to_value(transcript.output_language);
  return out;
}

bool cacheable(const PlanRequest& request) {
  using transcription::ProviderId;
  // Only the speech provider counts here; a profile is not looked at.
  if (request.operation == Operation::transcribe) return request.options.selection.provider != ProviderId::local;
  if (!request.profile) return false;
  const auto& p = *request.profile;
  // A model left unset does not prevent reuse, but one local model does, even as the fallback,
  // since it may have written the text.
  if (p.text_model && p.text_model->provider == ProviderId::local) return false;
  if (p.fallback_model && p.fallback_model->provider == ProviderId::local) return false;
  return true;
}

}  // namespace jobs::batches
