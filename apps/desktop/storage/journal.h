#pragma once
// The journal of one recording folder, owned by the capture worker for the
// length of a recording (never shared between threads).
//
// append() adds samples to audio.wav (and their 16 kHz copy to prepared.pcm);
// commit() makes everything appended durable and then rewrites the record, so
// a reader that finds a record always finds at least byte_length bytes of
// audio. Between commits the header and the record describe the previous
// commit while the file may already hold more. A failure anywhere in the
// prepared copy abandons the copy, never the recording.
// Every call blocks on disk I/O; errors are the store's one sentence.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>

#include "base/fs/file.h"
#include "apps/desktop/storage/recording.h"
#include "dictation-audio/resampler.h"

namespace storage {

// The 16 kHz mono copy being written beside the audio.
class PreparedJournal {
 public:
  PreparedJournal(dictation_audio::Resampler resampler, base::fs::File file)
      : resampler_(std::move(resampler)), file_(std::move(file)) {}

  // Appends 16 kHz mono samples to prepared.pcm.
  std::expected<void, std::string> write(std::span<const std::int16_t> samples);

  dictation_audio::Resampler& resampler() { return resampler_; }
  base::fs::File& file() { return file_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  dictation_audio::Resampler resampler_;
  base::fs::File file_;
  std::uint64_t bytes_ = 0;
};

struct Preview {
  Recording record;  // duration and length counted from every appended sample
  std::filesystem::path prepared_path;
  std::uint64_t prepared_bytes = 0;  // read only this many bytes of prepared_path
};

// How a capture ended, as its journal records it.
enum class Ending : bool { complete, interrupted };

class Journal {
 public:
  Journal(std::filesystem::path folder, Recording record, base::fs::File audio,
          std::optional<PreparedJournal> prepared);
  Journal(Journal&&) = default;
  Journal& operator=(Journal&&) = default;

  std::expected<void, std::string> append(std::span<const std::int16_t> samples);
  std::expected<void, std::string> commit();
  // Flushes the prepared copy, sets the final state and commits.
  std::expected<void, std::string> finish(Ending ending);
  std::optional<Preview> preview() const;

  const Recording& record() const { return record_; }
  const std::filesystem::path& folder() const { return folder_; }
  bool has_prepared() const { return prepared_.has_value(); }
  std::uint64_t samples() const { return samples_; }

 private:
  void abandon_prepared();
  void write_stamp(std::uint64_t data_bytes);

  std::filesystem::path folder_;
  Recording record_;
  std::optional<PreparedJournal> prepared_;
  std::uint64_t samples_ = 0;
  base::fs::File audio_;
  std::vector<std::int16_t> scratch_;  // resampler output, reused
  std::vector<std::uint8_t> bytes_;    // little-endian encoding, reused
};

}  // namespace storage
