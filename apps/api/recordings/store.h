// The recording store as the pipeline, the routes and the job store see it: save an uploaded
// recording, read it back, find its saved audio, delete it. Implementations are shared by every
// request thread, the recognition worker and the desktop shell; every operation may block on disk
// I/O and may be called from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>

#include "apps/api/providers/provider.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/recording.h"
#include "base/clock.h"
#include "base/uuid.h"

namespace recordings {

using transcription::Result;

// Why a read of uploaded audio gave no bytes.
enum class ReadError {
  timed_out,  // nothing arrived before the deadline (or the sender stopped making progress)
  failed,     // the sender broke off
};

// The audio of one upload, read front to back by one thread.
class AudioReader {
 public:
  virtual ~AudioReader() = default;
  // Reads up to `into.size()` bytes, waiting until `deadline` at most. 0 bytes means the end of the
  // audio. Blocks.
  virtual std::expected<std::size_t, ReadError> read(std::span<char> into, base::Clock::Instant deadline) = 0;
};

class RecordingStore {
 public:
  virtual ~RecordingStore() = default;

  // Streams the audio into a new recording and commits it only when exactly
  // `metadata.byte_length` bytes arrived. A failed or abandoned save leaves nothing behind.
  virtual Result<transcription::Recording> save(const transcription::RecordingMetadata& metadata,
                                                std::unique_ptr<AudioReader> audio) = 0;
  // Saved, deleted, or still uploading (with the bytes received so far).
  virtual Result<transcription::Recording> get(const base::Uuid& id) = 0;
  // The saved audio of a recording, with its prepared 16 kHz copy when one is usable.
  virtual Result<providers::SavedAudio> audio(const base::Uuid& id) = 0;
  // Marks the recording deleted and removes its audio and derived files; the record stays.
  // (`delete` is a keyword, hence the name.)
  virtual Result<void> remove(const base::Uuid& id) = 0;
};

}  // namespace recordings
