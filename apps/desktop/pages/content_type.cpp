#include "apps/desktop/pages/content_type.h"

#include <array>
#include <cctype>

namespace context {
namespace {

constexpr std::string_view kHtml = "text/html";
constexpr std::string_view kScript = "text/javascript";
constexpr std::string_view kStyle = "text/css";
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kWebp = "image/webp";
constexpr std::string_view kMp4 = "video/mp4";
constexpr std::string_view kFont = "application/font-woff";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The document openings of the web's sniffing rules that our pages can start with, after leading
// white space, each followed by a space or ">" so "<htmlx" is no match.
bool looks_like_html(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' ||
                              bytes[i] == '\f'))
    ++i;
  std::string_view rest = bytes.substr(i);
  if (rest.starts_with("<!--")) return true;
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script"}) {
    if (starts_with_ignoring_case(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
      return true;
  }
  return false;
}

std::string_view from_bytes(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return kPng;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return kWebp;
  if (b.size() >= 8 && b.substr(4, 4) == "ftyp") return kMp4;
  if (b.starts_with("wOFF") || b.starts_with("wOF2")) return kFont;
  if (looks_like_html(b)) return kHtml;
  return {};
}

std::string_view from_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = name.substr(dot + 1);
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  constexpr std::array<Kind, 8> kinds{{{"html", kHtml},
                                       {"js", kScript},
                                       {"css", kStyle},
                                       {"png", kPng},
                                       {"webp", kWebp},
                                       {"mp4", kMp4},
                                       {"woff", kFont},
                                       {"woff2", kFont}}};
  for (const auto& kind : kinds)
    if (kind.ext == ext) return kind.type;
  return {};
}

}  // namespace

std::string_view content_type(std::string_view bytes, std::string_view requested_path) {
  if (auto type = from_bytes(bytes); !type.empty()) return type;
  if (auto type = from_extension(requested_path); !type.empty()) return type;
  return kHtml;
}

}  // namespace context
