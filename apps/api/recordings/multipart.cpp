#include "apps/api/recordings/multipart.h"

#include <algorithm>
#include <cctype>

#include "apps/api/http/parameters.h"

namespace recordings::multipart {

namespace {

// Part headers are small; a header block longer than this (from just after the delimiter through
// the empty line that ends it) is not a form.
constexpr std::size_t kMaxHeaderBlock = 16'384;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The `name` of a `content-disposition` value ("form-data; name=\"audio\""); nothing when the
// value is malformed or names no field (or names one twice).
std::optional<std::string> field_name(std::string_view disposition) {
  disposition = trim(disposition);
  if (::http::take_token(disposition).empty()) return std::nullopt;
  auto parameters = ::http::parse_parameters(disposition);
  if (!parameters) return std::nullopt;
  return ::http::find_parameter(*parameters, "name");
}

// RFC 2046: 1 to 70 of these characters, the last not a space.
bool valid_boundary(std::string_view b) {
  constexpr std::string_view kSpecials = "'()+_,-./:=? ";
  if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
  return std::all_of(b.begin(), b.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::optional<std::string> boundary_of(std::string_view content_type) {
  std::string_view rest = trim(content_type);
  std::string_view type = ::http::take_token(rest);
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  std::string_view subtype = ::http::take_token(rest);
  if (!iequals(type, "multipart") || !iequals(subtype, "form-data")) return std::nullopt;
  auto parameters = ::http::parse_parameters(rest);
  if (!parameters) return std::nullopt;
  auto boundary = ::http::find_parameter(*parameters, "boundary");
  if (!boundary || !valid_boundary(*boundary)) return std::nullopt;
  return boundary;
}

// The buffer starts with CRLF so that the first delimiter, which may open the body, is found like
// every other.
Reader::Reader(::http::Body& body, std::string boundary)
    : body_(body), delimiter_("\r\n--" + boundary), buffer_("\r\n") {}

std::expected<bool, Error> Reader::fill(base::Clock::Instant deadline) {
  while (!eof_) {
    auto pull = body_.next(deadline);
    if (!pull) return std::unexpected(pull.error().kind == ::http::BodyError::Kind::timed_out ? Error::timed_out
                                                                                              : Error::failed);
    if (!*pull) return std::unexpected(Error::timed_out);
    switch ((*pull)->kind) {
      case ::http::Frame::Kind::data:
        if ((*pull)->data.empty()) continue;
        compact();
        buffer_ += (*pull)->data;
        return true;
      case ::http::Frame::Kind::trailers:
        continue;
      case ::http::Frame::Kind::end:
        eof_ = true;
    }
  }
  return false;
}

void Reader::compact() {
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
}

std::expected<std::string, Error> Reader::read(std::size_t max, base::Clock::Instant deadline) {
  if (state_ != State::content) return std::string();
  for (;;) {
    // Only the next `max` bytes and a delimiter's length are searched, so reading a large part in
    // pieces stays linear.
    std::string_view window = std::string_view(buffer_).substr(pos_, max + delimiter_.size());
    auto at = window.find(delimiter_);
    if (at == 0) {
      pos_ += delimiter_.size();
      state_ = State::between;
      return std::string();
    }
    // Bytes that cannot be the start of a delimiter are content.
    std::size_t safe = at != std::string_view::npos     ? at
                       : window.size() >= delimiter_.size() ? window.size() - (delimiter_.size() - 1)
                                                            : 0;
    if (safe > 0) {
      std::size_t n = std::min(safe, max);
      std::string out(window.substr(0, n));
      pos_ += n;
      return out;
    }
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(Error::malformed);
  }
}

std::expected<std::optional<std::string>, Error> Reader::next_part(base::Clock::Instant deadline) {
  while (state_ == State::content) {
    auto piece = read(65'536, deadline);
    if (!piece) return std::unexpected(piece.error());
  }
  if (state_ == State::closed) return std::optional<std::string>{};
  if (state_ == State::preamble) {
    // The preamble is skipped, keeping only what may begin a delimiter.
    for (;;) {
      auto at = buffer_.find(delimiter_, pos_);
      if (at != std::string::npos) {
        pos_ = at + delimiter_.size();
        break;
      }
      if (buffer_.size() - pos_ >= delimiter_.size()) pos_ = buffer_.size() - (delimiter_.size() - 1);
      auto more = fill(deadline);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(Error::malformed);
    }
    state_ = State::between;
  }
  // Just after a delimiter: "--" closes the body; otherwise padding, CRLF and the part's headers,
  // which end at the first empty line.
  for (;;) {
    std::string_view rest = std::string_view(buffer_).substr(pos_);
    if (rest.starts_with("--")) {
      pos_ += 2;
      state_ = State::closed;
      return std::optional<std::string>{};
    }
    std::size_t line = rest.find("\r\n");
    std::size_t end = rest.find("\r\n\r\n");
    if (line != std::string_view::npos && !trim(rest.substr(0, line)).empty())
      return std::unexpected(Error::malformed);
    // The bound holds for the block as a whole, however its bytes were framed.
    if (end != std::string_view::npos && end + 4 > kMaxHeaderBlock) return std::unexpected(Error::malformed);
    if (end != std::string_view::npos) {
      std::string_view headers = end > line ? rest.substr(line + 2, end - line - 2) : std::string_view();
      pos_ += end + 4;
      state_ = State::content;
      std::string name;
      while (!headers.empty()) {
        auto eol = headers.find("\r\n");
        std::string_view h = headers.substr(0, eol);
        headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
        auto colon = h.find(':');
        if (colon == std::string_view::npos) return std::unexpected(Error::malformed);
        if (iequals(trim(h.substr(0, colon)), "content-disposition"))
          name = field_name(h.substr(colon + 1)).value_or("");
      }
      return std::optional<std::string>{std::move(name)};
    }
    if (rest.size() >= kMaxHeaderBlock) return std::unexpected(Error::malformed);
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(Error::malformed);
  }
}

std::expected<void, Error> Reader::finish(base::Clock::Instant deadline) {
  if (state_ != State::closed) return std::unexpected(Error::malformed);
  for (;;) {
    pos_ = buffer_.size();
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

}  // namespace recordings::multipart
