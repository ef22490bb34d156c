// The bytes one cloud transcription sends: the saved audio file, or its prepared 16 kHz mono PCM
// copy behind a 44-byte WAV header. An Upload reads them as a streamed request body (raw, framed
// by multipart text, or base64 inside the inline Gemini JSON), as slices for the resumable file
// upload, and as a fingerprint of audio, media type and key. It never holds a large recording:
// bodies stream in 49,152-byte blocks (a multiple of 3, so base64 blocks join into the base64 of
// the whole), slices are read on demand. The saved audio is only read.
// Blocking file reads; one Upload per attempt, used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/transcription/error.h"
#include "base/fs/file.h"

namespace providers::cloud::upload {

using transcription::Result;

inline constexpr std::size_t kBlockBytes = 49'152;

// The 44-byte header of n bytes of 16 kHz mono 16-bit PCM; the size error when n does not fit in
// 32 bits.
Result<std::string> wav_header(std::uint64_t n);

// A request body produced block by block as it is sent. `length` is exact and known up front.
class Body {
 public:
  enum class Encoding : bool { raw, base64 };

  std::uint64_t length() const { return length_; }
  // The next block; empty at the end. A failure is the I/O error text (the content ended early,
  // or "Saved audio changed." when it holds more than it should): the request must fail.
  std::expected<std::string_view, std::string> next();

 private:
  friend class Upload;
  Body() = default;
  std::string prefix_;
  std::string suffix_;
  std::string header_;
  std::optional<base::fs::File> reader_;
  std::shared_ptr<const void> keep_;
  Encoding encoding_ = Encoding::raw;
  std::uint64_t content_len_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;  // of the content
  int stage_ = 0;               // 0 prefix, 1 content, 2 suffix, 3 done
  std::string whole_;           // a small body read before the request starts
  bool have_whole_ = false;
  std::string raw_;
  std::string block_;
};

struct Envelope {
  std::string prefix;
  std::string suffix;
};

class Upload {
 public:
  // `reader` is the content file at position 0; `len` = header + content length; `keep` holds a
  // temporary copy alive as long as the upload and its body.
  Upload(std::string header, std::filesystem::path checkpoint_path, std::string mime, base::fs::File reader,
         std::uint64_t len, std::shared_ptr<const void> keep = nullptr);

  const std::string& header() const { return header_; }
  const std::filesystem::path& checkpoint_path() const { return checkpoint_path_; }
  const std::string& mime() const { return mime_; }
  std::uint64_t len() const { return len_; }
  const std::optional<std::array<std::uint8_t, 32>>& sha256() const { return sha256_; }

  // K = SHA-256(credential ‖ mime ‖ header ‖ content) in one read of the file, which must hold
  // exactly the expected bytes; stores SHA-256(header ‖ content) as `sha256`.
  Result<std::array<std::uint8_t, 32>> digest(std::string_view credential);
  // The whole content as a body; with an envelope, prefix ‖ base64(content) ‖ suffix. Takes the
  // reader: a second call fails. A body of at most 49,152 bytes without envelope is read whole
  // here, before any request starts.
  Result<Body> stream(const std::optional<Envelope>& envelope);
  Result<Body> inline_body(std::string prefix, std::string suffix) {
    return stream(Envelope{std::move(prefix), std::move(suffix)});
  }
  // The content unencoded between two framing texts (a multipart file part).
  Result<Body> framed(std::string prefix, std::string suffix);
  // `length` bytes of the logical content from `offset`.
  Result<std::string> range(std::uint64_t offset, std::uint64_t length);

 private:
  Result<Body> make_body(std::string prefix, std::string suffix, Body::Encoding encoding, bool small_whole);

  std::string header_;
  std::filesystem::path checkpoint_path_;
  std::string mime_;
  std::optional<base::fs::File> reader_;
  std::uint64_t len_ = 0;
  std::optional<std::array<std::uint8_t, 32>> sha256_;
  std::shared_ptr<const void> keep_;
};

}  // namespace providers::cloud::upload
