/*
 * Chooses what a cloud request will carry and packs it into an upload. The saved file is checked
 * against its manifest first, then converted if it has no prepared copy, then offered to the
 * trimming hook. A copy that is absent, of the wrong size or impossible to open leads back to the
 * saved file, while a saved file that cannot be read ends the preparation. The size limit is
 * applied last, to the content chosen.
 */
#include "apps/api/providers/cloud/prepare.h"

#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/normalize.h"
#include "apps/api/providers/cloud/validate.h"
#include "base/result.h"

namespace providers::cloud {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

// The PCM copy to send when nothing trims silence: the prepared or converted copy as it is.
std::optional<Hooks::Trimmed> untrimmed(const SavedAudio& audio) {
  // Having no copy is not an error here: `prepare` then sends the saved file.
  if (!audio.prepared) return std::nullopt;
  // No owner is passed along, because `prepare` itself holds a converted copy through `converted`.
  return Hooks::Trimmed{audio.prepared->first, audio.prepared->second, nullptr};
}

}  // namespace

transcription::Result<Prepared> prepare(transcription::ProviderId provider, const SavedAudio& audio,
                                        AudioFormat declared, const Hooks& hooks, std::stop_token stop) {
  const auto limit = request_limit(provider);
  if (hooks.mark) hooks.mark(audio.metadata.id, "preparation_started");

  // The same handle is later uploaded if no copy is used, so the file checked is the file sent
  // even if the path is replaced meanwhile.
  auto saved = base::fs::File::open_for_read(audio.path);
  if (!saved) return std::unexpected(storage_error());
  auto status = saved->status();
  if (!status) return std::unexpected(storage_error());
  if (status->type != base::fs::FileType::regular || status->size != audio.metadata.byte_length) {
    // On a mismatch, a manifest length above the limit is still reported as a size error.
    if (audio.metadata.byte_length > limit) return std::unexpected(size_error());
    return std::unexpected(
        error(ErrorCode::audio_not_saved, "Saved audio size does not match its manifest.", Retry::no));
  }

  // Shared, because the upload reads the temporary file after this function has returned, and
  // destroying the last owner deletes it.
  std::shared_ptr<normalize::Normalized> converted;
  const SavedAudio* source = &audio;
  if (!audio.prepared) {
    if (auto copy = normalize::normalize(audio, stop)) {
      converted = std::make_shared<normalize::Normalized>(std::move(*copy));
      // Points into `converted`, which must therefore stay alive while `source` is in use.
      source = &converted->audio();
    }
  }
  auto trimmed = hooks.trimmed ? hooks.trimmed(*source) : untrimmed(*source);

  std::optional<base::fs::File> content;
  std::string header;
  std::shared_ptr<const void> keep;
  // The length goes into the WAV header, so it must cover whole 16-bit samples and, below, equal
  // the size of the opened file.
  if (trimmed && trimmed->length >= 1 && trimmed->length <= normalize::kMaxBytes && trimmed->length % 2 == 0) {
    auto file = base::fs::File::open_for_read(trimmed->path);
    // Carries a failed open into `size` without calling a method on a file that is not there.
    auto size = file ? file->size() : base::fs::Result<std::uint64_t>(std::unexpected(file.error()));
    if (file && size && *size == trimmed->length) {
      header = TRY(upload::wav_header(trimmed->length));
      content = std::move(*file);
      // The copy lives as long as the upload: the converted file and whatever the trimmer keeps.
      keep = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(converted,
                                                                                                   trimmed->keep);
    }
  }
  // Must be read before the next line, after which `content` holds a file in both cases.
  const bool prepared_copy = content.has_value();
  if (!prepared_copy) content = std::move(*saved);
  auto content_size = content->size();
  if (!content_size) return std::unexpected(storage_error());
  // The generated header counts towards the limit; for the saved file it is empty. A total of 0
  // means the saved file itself is empty.
  const std::uint64_t total = header.size() + *content_size;
  if (total == 0 || total > limit) return std::unexpected(size_error());

  AudioFormat format = declared;
  if (prepared_copy) {
    format = TRY(AudioFormat::parse(provider, "audio/wav"));
  } else {
    std::array<std::uint8_t, 12> head{};
    // A file shorter than 12 bytes is matched on the bytes it has; reading 12 would go past its
    // end.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(12, total));
    if (!content->read_at(std::span(head).first(n), 0)) return std::unexpected(storage_error());
    if (!format.matches(std::span(head).first(n)))
      return std::unexpected(
          error(ErrorCode::invalid_request, "Audio container does not match its declared MIME type.", Retry::no));
    if (!content->seek(0)) return std::unexpected(storage_error());
  }
  if (hooks.detail)
    hooks.detail(audio.metadata.id, "cloud_upload", prepared_copy ? "prepared_16k_mono" : "original");

  // Set for every provider. A file named `audio` gets `audio.gemini-upload.json` beside it.
  auto checkpoint = audio.path;
  checkpoint.replace_extension("gemini-upload.json");
  return Prepared{upload::Upload(std::move(header), std::move(checkpoint), std::string(format.mime),
                                 std::move(*content), total, std::move(keep)),
                  format, prepared_copy};
}

}  // namespace providers::cloud
