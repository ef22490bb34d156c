// The windowed transcription of a recording's prepared 16 kHz copy, shared by live preview steps and
// the final pass: windows of at most 14 s cut at quiet places; silent stretches, speechless openings
// and quiet tails never reach the worker; every window's text goes to the segment cache, and the
// committed start of the recording to the prefix cache with a running SHA-256 of its bytes, so the
// final pass after a preview sends only what is new.
#include <array>
#include <span>

#include "apps/api/local_stt/errors.h"
#include "apps/api/local_stt/mixed.h"
#include "apps/api/local_stt/phrase.h"
#include "apps/api/local_stt/prepared_windows.h"
#include "apps/api/local_stt/provider.h"
#include "apps/api/local_stt/speech.h"
#include "base/fs/file.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace local_stt {
namespace {

using transcription::ErrorCode;
using transcription::Result;

constexpr std::uint64_t kHashPiece = 65'536;
constexpr std::uint64_t kTranscriptLimit = 1'048'576;
constexpr std::size_t kBlock = 512;

std::span<std::uint8_t> bytes_of(std::string& buffer) {
  return std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
}

Result<std::string> read_at(const base::fs::File& file, std::uint64_t offset, std::uint64_t count) {
  std::string buffer(count, '\0');
  if (!file.read_at(bytes_of(buffer), offset).has_value()) return std::unexpected(audio_missing());
  return buffer;
}

// Whether any 16 ms block of the chunk holds speech, by level or by voice activity.
bool has_speech(std::string_view chunk, const speech::DetectorFactory& detectors) {
  auto detector = detectors();
  for (std::size_t at = 0; at < chunk.size(); at += kBlock) {
    const auto block = chunk.substr(at, kBlock);
    std::array<std::int16_t, speech::kDetectorFrameSamples> frame{};
    double energy = 0;
    const std::size_t samples = block.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      frame[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(block[2 * i])) |
                                           static_cast<std::uint16_t>(static_cast<unsigned char>(block[2 * i + 1])) << 8);
      energy += static_cast<double>(frame[i]) * frame[i];
    }
    if (samples > 0 && energy >= 262'144.0 * static_cast<double>(samples)) return true;
    const float p = detector->probability(frame);
    if (!(p < 0.5f)) return true;  // also a probability that is not a number
  }
  return false;
}

transcription::ApiError unusable_weights_path() {
  return error(ErrorCode::provider_unavailable,
               "The local model file's path cannot be used for recognition. Move the model to a folder with a plain "
               "name, then retry the saved audio.",
               false);
}

}  // namespace

Result<std::string> LocalProvider::prepared_text(const LocalConfig& config,
                                                 const transcription::TranscriptionOptions& options,
                                                 const base::Uuid& recording, const std::filesystem::path& path,
                                                 std::uint64_t length, bool preview, std::stop_token stop) {
  auto opened = base::fs::File::open_for_read(path);
  if (!opened.has_value() || length == 0 || length % 2 != 0) return std::unexpected(audio_missing());
  const base::fs::File file = std::move(*opened);
  auto size = file.size();
  if (!size.has_value() || *size < length) return std::unexpected(audio_missing());

  auto prefix_key = segment_cache::key(recording, config, options, {});
  if (!prefix_key) return std::unexpected(unusable_weights_path());
  std::optional<prepared::Prefix> entry;
  {
    std::lock_guard g(prefixes_mutex_);
    entry = prefixes_.get(*prefix_key, clock_->now());
  }
  if (entry && entry->committed > length) entry.reset();
  if (!preview && entry) {
    // The final pass trusts nothing it cannot prove: the committed bytes must hash as they did.
    base::Sha256 check;
    for (std::uint64_t at = 0; at < entry->committed; at += kHashPiece) {
      auto piece = TRY(read_at(file, at, std::min(kHashPiece, entry->committed - at)));
      check.update(piece);
    }
    if (check.finish() != entry->hash.copy().finish()) entry.reset();
  }

  prepared::Prefix state = entry ? std::move(*entry) : prepared::Prefix{};
  std::string text = state.text;
  std::uint64_t position = state.committed;
  const auto provisional = state.provisional;
  if (!preview) {
    detail(recording, "prepared_bytes", length);
    detail(recording, "committed_bytes_at_final", state.committed);
  }

  auto store = [&] {
    state.stored = clock_->now();
    std::lock_guard g(prefixes_mutex_);
    prefixes_.put(*prefix_key, state);
  };
  // Bytes at the current position join the committed start only while nothing uncommitted lies
  // before them.
  auto commit = [&](std::string_view bytes) {
    if (state.committed == position) {
      state.hash.update(bytes);
      state.committed += bytes.size();
      state.text = text;
      state.provisional.reset();
      position += bytes.size();
      store();
    } else {
      position += bytes.size();
    }
  };
  auto append = [&](std::string_view piece) -> Result<void> {
    if (text.size() + piece.size() >= kTranscriptLimit) return std::unexpected(invalid_response());
    append_phrase(text, piece);
    return {};
  };

  bool inferred = false;
  while (position < length) {
    if (stop.stop_requested()) return std::unexpected(timed_out());
    auto chunk = TRY(read_at(file, position, std::min(length - position, prepared::kChunkLimit)));

    if (chunk.find_first_not_of('\0') == std::string::npos) {
      mark(recording, "digital_silence_skipped");
      commit(chunk);
      continue;
    }
    if (text.empty() && !has_speech(chunk, detectors_)) {
      mark(recording, "no_speech_skipped");
      if (preview) break;
      commit(chunk);
      continue;
    }
    if (position > 0 && !base::unicode::blank(text)) {
      const std::uint64_t q = std::min(position, prepared::kQuietContext);
      auto before = TRY(read_at(file, position - q, q));
      if (speech::trailing_quiet(before + chunk, q, detectors_)) {
        mark(recording, "quiet_tail_skipped");
        commit(chunk);
        continue;
      }
    }
    if (provisional && state.committed == position && position < provisional->first && provisional->first <= length &&
        chunk.size() >= provisional->first - position) {
      std::optional<std::string> cached;
      {
        std::lock_guard g(segments_mutex_);
        cached = segments_.get(provisional->second, clock_->now());
      }
      if (cached) {
        const std::uint64_t end = provisional->first - position;
        auto wav = mixed::wav(std::string_view(chunk).substr(0, end));
        if (segment_cache::key(recording, config, options, wav) == provisional->second &&
            prepared::quiet_after(file, provisional->first, length, detectors_)) {
          mark(recording, "provisional_window_reused");
          count(recording, "recognition_cache_hits");
          TRY(append(*cached));
          if (preview) break;
          commit(std::string_view(chunk).substr(0, end));
          continue;
        }
      }
    }

    const auto ranges = prepared::window_ranges(chunk, detectors_);
    const std::uint64_t end = ranges.front().end;
    const bool committable = ranges.size() > 1 && chunk.size() >= end + prepared::kCommitMargin;
    auto window = std::string_view(chunk).substr(0, end);
    auto wav = mixed::wav(window);
    auto key = segment_cache::key(recording, config, options, wav);
    if (!key) return std::unexpected(unusable_weights_path());
    std::optional<std::string> piece;
    {
      std::lock_guard g(segments_mutex_);
      piece = segments_.get(*key, clock_->now());
    }
    if (piece) {
      mark(recording, "recognition_cache_hit");
      count(recording, "recognition_cache_hits");
    } else {
      if (preview && inferred) break;
      inferred = true;
      piece = TRY(infer(config, options, recording, std::move(wav), Range{position, position + end}, preview, stop));
      std::lock_guard g(segments_mutex_);
      segments_.put(recording, *key, *piece, clock_->now());
    }
    TRY(append(*piece));
    if (committable) {
      commit(window);
    } else if (preview && state.committed == position) {
      // The last window is still growing: its text lives in the segment cache only, and the final
      // pass reuses it when its audio is unchanged and quiet follows.
      state.provisional = std::pair{position + end, *key};
      store();
      position += end;
    } else {
      position += end;
    }
  }
  return text;
}

bool LocalProvider::retainable(const LocalConfig& config, const transcription::TranscriptionOptions& options,
                               const transcription::SavedAudio& audio) {
  const auto active = active_preview();
  if (!active || active->recording != audio.metadata.id || !audio.prepared) return false;
  const auto& id = audio.metadata.id;
  const auto& [path, length] = *audio.prepared;
  auto prefix_key = segment_cache::key(id, config, options, {});
  if (!prefix_key) return false;
  std::uint64_t committed = 0;
  {
    std::lock_guard g(prefixes_mutex_);
    if (auto entry = prefixes_.get(*prefix_key, clock_->now())) committed = entry->committed;
  }
  detail(id, "preview_tail_ms_at_stop", length > active->end ? (length - active->end) / 32 : 0);
  if (active->start != committed || active->end <= committed || length < active->end) {
    detail(id, "preview_retention", "window_changed");
    return false;
  }
  auto file = base::fs::File::open_for_read(path);
  if (!file.has_value()) return false;
  const std::uint64_t want = std::min(length - committed, prepared::kChunkLimit);
  auto bytes = read_at(*file, committed, want);
  if (!bytes.has_value() || bytes->size() < active->end - committed) return false;
  auto wav = mixed::wav(std::string_view(*bytes).substr(0, active->end - committed));
  if (segment_cache::key(id, config, options, wav) != active->key) return false;
  if (prepared::window_ranges(*bytes, detectors_).front().end == active->end - committed) {
    detail(id, "preview_retention", "final_window_matches");
    return true;
  }
  if (prepared::quiet_after(*file, active->end, length, detectors_)) {
    detail(id, "preview_retention", "quiet_tail");
    return true;
  }
  detail(id, "preview_retention", "tail_not_proven_quiet");
  return false;
}

}  // namespace local_stt
