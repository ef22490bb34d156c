/*
 * Appends 16-bit samples to a recording's audio file and, on commit, cuts that file to the counted
 * samples, rewrites its header, syncs it and then replaces the JSON record. A resampled copy runs
 * alongside; when a step on it fails, the copy is dropped and the caller sees no error. Lengths,
 * durations and the cut all derive from samples_, which grows after a successful write. Finishing
 * drains the resampler and sets the end state before it commits.
 */
#include "apps/desktop/storage/journal.h"

#include <cerrno>

#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/storage/wav_header.h"
#include "base/fs/entry.h"

namespace storage {
namespace {

// Replaces the content of out with two bytes per sample, low byte first whatever the host's byte
// order: -2 becomes FE FF.
void encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  out.resize(samples.size() * 2);
  std::uint8_t* p = out.data();
  for (const std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    *p++ = static_cast<std::uint8_t>(u);
    *p++ = static_cast<std::uint8_t>(u >> 8);
  }
}

// Dividing by the channels first counts whole frames: 96,000 samples in 2 channels at 48,000 Hz
// are 48,000 frames, or 1000 ms. Half a frame adds nothing, and a missing rate gives 0 instead of
// a division by zero.
std::uint64_t duration_ms(std::uint64_t samples, const Recording& rec) {
  const std::uint64_t channels = rec.channels.value_or(1);
  const std::uint64_t rate = rec.sample_rate.value_or(0);
  if (channels == 0 || rate == 0) return 0;
  return samples / channels * 1000 / rate;
}

// A file that holds just its header is recorded as length 0, not 80.
std::uint64_t byte_length(std::uint64_t data_bytes) {
  return data_bytes == 0 ? 0 : kWavHeaderBytes + data_bytes;
}

}  // namespace

std::expected<void, std::string> PreparedJournal::write(std::span<const std::int16_t> samples) {
  if (samples.empty()) return {};
  std::vector<std::uint8_t> bytes;
  encode(samples, bytes);
  if (auto r = file_.write_all(bytes); !r.has_value()) return std::unexpected(disk(r.error()));
  bytes_ += bytes.size();
  return {};
}

Journal::Journal(std::filesystem::path folder, Recording record, base::fs::File audio,
                 std::optional<PreparedJournal> prepared)
    : folder_(std::move(folder)),
      record_(std::move(record)),
      prepared_(std::move(prepared)),
      audio_(std::move(audio)) {}

std::expected<void, std::string> Journal::append(std::span<const std::int16_t> samples) {
  encode(samples, bytes_);
  if (auto r = audio_.seek_end(); !r.has_value()) return std::unexpected(disk(r.error()));
  if (auto r = audio_.write_all(bytes_); !r.has_value()) return std::unexpected(disk(r.error()));
  samples_ += samples.size();
  if (prepared_) {
    scratch_.clear();
    if (!prepared_->resampler().push(samples, scratch_).has_value() ||
        !prepared_->write(scratch_).has_value()) {
      abandon_prepared();
    }
  }
  return {};
}

std::expected<void, std::string> Journal::commit() {
  const std::uint64_t data_bytes = samples_ * 2;
  const std::uint32_t rate = record_.sample_rate.value_or(0);
  const std::uint16_t channels = record_.channels.value_or(0);
  // Cutting to the counted samples drops the tail of a failed append.
  if (auto r = audio_.truncate(kWavHeaderBytes + data_bytes); !r.has_value()) {
    return std::unexpected(disk(r.error()));
  }
  if (auto r = write_header(audio_, data_bytes, rate, channels); !r.has_value()) {
    return std::unexpected(r.error());
  }
  if (auto r = audio_.sync(); !r.has_value()) return std::unexpected(disk(r.error()));

  Recording next = record_;
  next.byte_length = byte_length(data_bytes);
  next.duration_ms = duration_ms(samples_, next);
  next.chunk_count += 1;
  if (auto r = atomic_json(folder_ / "recording.json", to_json(next)); !r.has_value()) {
    return std::unexpected(r.error());
  }
  // The in-memory record takes the new length, duration and chunk count after the file is
  // replaced, so a failed write leaves them at the previous commit.
  record_ = std::move(next);
  if (prepared_) write_stamp(data_bytes);
  return {};
}

void Journal::write_stamp(std::uint64_t data_bytes) {
  PreparedStamp stamp;
  // During capture the stamp goes out without a sync and with complete false; Store::prepared
  // accepts that while the record is capturing too.
  if (record_.capture_state != CaptureState::capturing) {
    if (auto synced = prepared_->file().sync(); !synced.has_value()) {
      base::fs::log_cause("prepared copy abandoned", synced.error());
      return abandon_prepared();
    }
    stamp.complete = true;
  }
  stamp.source_bytes = kWavHeaderBytes + data_bytes;
  stamp.pcm_bytes = prepared_->bytes();
  if (!atomic_json(folder_ / "prepared.json", to_json(stamp)).has_value()) abandon_prepared();
}

void Journal::abandon_prepared() {
  // prepared.pcm stays on disk; without a stamp no reader uses it.
  prepared_.reset();
  // ENOENT is expected when the copy is dropped before its first stamp.
  if (auto removed = base::fs::remove_file(folder_ / "prepared.json"); !removed && removed.error().code != ENOENT)
    base::fs::log_cause("prepared copy abandoned, its stamp stays", removed.error());
}

std::expected<void, std::string> Journal::finish(Ending ending) {
  if (prepared_) {
    scratch_.clear();
    // The resampler still holds lookahead samples; they must reach the file before commit stamps
    // its byte count.
    if (!prepared_->resampler().finish(scratch_).has_value() || !prepared_->write(scratch_).has_value()) {
      abandon_prepared();
    }
  }
  // Set before commit, because write_stamp reads this state to decide whether the copy is
  // complete.
  record_.capture_state = ending == Ending::interrupted ? CaptureState::interrupted : CaptureState::complete;
  return commit();
}

std::optional<Preview> Journal::preview() const {
  if (!prepared_ || prepared_->bytes() == 0) return std::nullopt;
  Preview p{record_, folder_ / "prepared.pcm", prepared_->bytes()};
  p.record.duration_ms = duration_ms(samples_, record_);
  p.record.byte_length = samples_ * 2 + kWavHeaderBytes;
  return p;
}

}  // namespace storage
