/*
 * Turns a header plus a file on disk into one logical byte sequence and hands it out as a
 * fingerprint, as slices or as a streamed body. Upload owns the open file: digest() and range()
 * move its read position and leave it usable, while stream() and framed() pass it to a Body
 * through make_body() and end the Upload's access to it. The caller then pulls blocks from
 * Body::next() until an empty one. The declared length covers header and file together, and a file
 * that turns out shorter or longer makes the digest or the body fail.
 */
#include "apps/api/providers/cloud/upload.h"

#include <algorithm>
#include <cstring>

#include "apps/api/providers/cloud/errors.h"
#include "base/base64.h"
#include "base/sha256.h"

namespace providers::cloud::upload {

namespace {

// Writes the lowest byte first, as WAV needs: 32,000 is 0x7D00, so four bytes come out as 00 7D 00
// 00.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// Fills `out` from the file, continuing short reads; the count read (less only at its end).
std::expected<std::size_t, std::string> fill(base::fs::File& file, std::span<char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = file.read(out.subspan(got));
    if (!n) return std::unexpected(std::string("Saved audio could not be read."));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

}  // namespace

Result<std::string> wav_header(std::uint64_t n) {
  // The RIFF size field holds n + 36 in 32 bits, so the largest n accepted is 4,294,967,259, which
  // gives 4,294,967,295.
  if (n >= 4'294'967'296ull - 36) return std::unexpected(size_error());
  std::string h;
  h.reserve(44);
  h += "RIFF";
  put_le(h, n + 36, 4);
  h += "WAVEfmt ";
  // The 16-byte format chunk: PCM, one channel, 16,000 samples a second, 32,000 bytes a second
  // (16,000 × 2), 2 bytes per frame, 16 bits per sample.
  put_le(h, 16, 4);
  put_le(h, 1, 2);
  put_le(h, 1, 2);
  put_le(h, 16'000, 4);
  put_le(h, 32'000, 4);
  put_le(h, 2, 2);
  put_le(h, 16, 2);
  h += "data";
  put_le(h, n, 4);
  return h;
}

Upload::Upload(std::string header, std::filesystem::path checkpoint_path, std::string mime, base::fs::File reader,
               std::uint64_t len, std::shared_ptr<const void> keep)
    : header_(std::move(header)),
      checkpoint_path_(std::move(checkpoint_path)),
      mime_(std::move(mime)),
      reader_(std::move(reader)),
      len_(len),
      keep_(std::move(keep)) {}

// Must run before stream() or framed(), which take the reader. It starts from 0 and rewinds at the
// end, so it can be repeated and a body can follow it. sha256_ is set only on success.
Result<std::array<std::uint8_t, 32>> Upload::digest(std::string_view credential) {
  if (!reader_ || !reader_->seek(0)) return std::unexpected(storage_error());
  base::Sha256 key;
  base::Sha256 content;
  key.update(credential);
  key.update(mime_);
  key.update(header_);
  content.update(header_);
  std::string buffer(kBlockBytes, '\0');
  // Starts at the header size because len_ includes the header.
  std::uint64_t count = header_.size();
  while (true) {
    auto n = reader_->read(buffer);
    if (!n) return std::unexpected(storage_error());
    if (*n == 0) break;
    count += *n;
    if (count > len_) return std::unexpected(storage_error());  // the file grew
    key.update(buffer.data(), *n);
    content.update(buffer.data(), *n);
  }
  // Catches a file that ended early, and rewinds for the body that follows.
  if (count != len_ || !reader_->seek(0)) return std::unexpected(storage_error());
  sha256_ = content.finish();
  return key.finish();
}

Result<Body> Upload::stream(const std::optional<Envelope>& envelope) {
  if (envelope) return make_body(envelope->prefix, envelope->suffix, Body::Encoding::base64, false);
  return make_body({}, {}, Body::Encoding::raw, true);
}

Result<Body> Upload::framed(std::string prefix, std::string suffix) {
  return make_body(std::move(prefix), std::move(suffix), Body::Encoding::raw, true);
}

// Does not seek, so the reader must be at 0: as constructed, or as digest() leaves it, but not
// after range(). The reader is gone even if this fails.
Result<Body> Upload::make_body(std::string prefix, std::string suffix, Body::Encoding encoding, bool small_whole) {
  if (!reader_) return std::unexpected(storage_error());
  Body body;
  body.reader_ = std::move(reader_);
  // A moved-from optional still holds a value; without the reset, later calls would not see that
  // the reader was taken.
  reader_.reset();
  body.keep_ = keep_;
  body.header_ = header_;
  body.content_len_ = len_;
  body.encoding_ = encoding;
  // Base64 turns each started group of 3 bytes into 4 characters: 100 bytes give 34 groups and 136
  // characters.
  const std::uint64_t content_bytes = encoding == Body::Encoding::base64 ? (len_ + 2) / 3 * 4 : len_;
  body.length_ = prefix.size() + content_bytes + suffix.size();
  body.prefix_ = std::move(prefix);
  body.suffix_ = std::move(suffix);
  if (small_whole && len_ <= kBlockBytes) {
    // Small enough to read before the request: a short or grown file fails here, not mid-request.
    std::string whole(len_, '\0');
    const std::size_t h = std::min<std::size_t>(header_.size(), whole.size());
    std::memcpy(whole.data(), header_.data(), h);
    auto got = fill(*body.reader_, std::span(whole).subspan(h));
    if (!got || *got != whole.size() - h) return std::unexpected(storage_error());
    char extra;
    // Reading one byte past the expected end must give nothing; otherwise the file grew.
    auto more = body.reader_->read(std::span(&extra, 1));
    if (!more || *more != 0) return std::unexpected(storage_error());
    body.whole_ = std::move(whole);
    body.have_whole_ = true;
    body.reader_.reset();
  }
  return body;
}

// Walks through prefix, content and suffix. An empty view means the end, so empty pieces are
// skipped and never returned. A returned view points into this body's buffers, and the content
// buffers are reused, so use it before the next call.
std::expected<std::string_view, std::string> Body::next() {
  while (true) {
    switch (stage_) {
      case 0:
        stage_ = 1;
        if (!prefix_.empty()) return std::string_view(prefix_);
        break;
      case 1: {
        if (have_whole_) {
          stage_ = 2;
          if (!whole_.empty()) return std::string_view(whole_);
          break;
        }
        if (position_ >= content_len_) {
          stage_ = 2;
          break;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(content_len_ - position_, kBlockBytes));
        raw_.resize(n);
        std::size_t filled = 0;
        // The content position counts the header first: with a 44-byte header, the first full
        // block takes 44 bytes from it and 49,108 from the file.
        if (position_ < header_.size()) {
          filled = std::min<std::size_t>(n, header_.size() - static_cast<std::size_t>(position_));
          std::memcpy(raw_.data(), header_.data() + position_, filled);
        }
        auto got = fill(*reader_, std::span(raw_).subspan(filled));
        if (!got) return std::unexpected(got.error());
        if (filled + *got != n) return std::unexpected(std::string("unexpected end of file"));
        position_ += n;
        // Looks for extra bytes before the last block is handed out, so a grown file fails the
        // request while that block is still unsent.
        if (position_ == content_len_) {
          char extra;
          auto more = reader_->read(std::span(&extra, 1));
          if (!more) return std::unexpected(more.error().describe());
          if (*more != 0) return std::unexpected(std::string("Saved audio changed."));
        }
        if (encoding_ == Encoding::raw) return std::string_view(raw_);
        block_.clear();
        base::base64_append(block_, std::span(reinterpret_cast<const std::uint8_t*>(raw_.data()), raw_.size()));
        return std::string_view(block_);
      }
      case 2:
        stage_ = 3;
        if (!suffix_.empty()) return std::string_view(suffix_);
        break;
      // The stage stays here, so further calls keep returning the empty end block.
      default:
        return std::string_view();
    }
  }
}

Result<std::string> Upload::range(std::uint64_t offset, std::uint64_t length) {
  // Stops at the maximum instead of wrapping, so a huge offset cannot pass the length check as a
  // small end.
  const std::uint64_t end = offset > UINT64_MAX - length ? UINT64_MAX : offset + length;
  if (end > len_) return std::unexpected(storage_error());
  std::string out(length, '\0');
  const std::uint64_t h = header_.size();
  // With a 44-byte header, offset 40 and length 8, 4 bytes come from the header and 4 from the
  // start of the file. From offset 44 on this is 0 and the file is read at offset - 44.
  const std::uint64_t from_header = std::min(length, h - std::min(h, offset));
  std::memcpy(out.data(), header_.data() + std::min(h, offset), from_header);
  if (!reader_ || !reader_->seek(offset >= h ? offset - h : 0)) return std::unexpected(storage_error());
  auto got = fill(*reader_, std::span(out).subspan(from_header));
  if (!got || *got != length - from_header) return std::unexpected(storage_error());
  return out;
}

}  // namespace providers::cloud::upload
