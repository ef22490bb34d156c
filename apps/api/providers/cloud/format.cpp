/*
 * Reduces the many spellings of an audio media type to one pair of type and extension, then checks
 * a file's first bytes against the signature of that container. The extension chosen by parse is
 * also the key by which matches picks its test, so a new extension needs a branch in both.
 */
#include "apps/api/providers/cloud/format.h"

#include <cstring>
#include <string>

#include "apps/api/providers/cloud/errors.h"

namespace providers::cloud {

using transcription::ProviderId;

transcription::Result<AudioFormat> AudioFormat::parse(ProviderId provider, std::string_view declared) {
  // Without a ";" find gives npos and substr keeps the whole text. " Audio/MP4 ; codecs=x" ends up
  // as "audio/mp4".
  declared = declared.substr(0, declared.find(';'));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!declared.empty() && space(declared.front())) declared.remove_prefix(1);
  while (!declared.empty() && space(declared.back())) declared.remove_suffix(1);
  std::string type(declared);
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool gemini = provider == ProviderId::gemini;

  if (type == "audio/wav" || type == "audio/wave" || type == "audio/x-wav") return AudioFormat{"audio/wav", "wav"};
  if (type == "audio/mpeg" || type == "audio/mp3" || type == "audio/mpga") return AudioFormat{"audio/mpeg", "mp3"};
  // The one container whose sent type depends on the adapter; the extension stays "m4a", so
  // matches treats both alike.
  if (type == "audio/mp4" || type == "audio/m4a" || type == "audio/x-m4a")
    return AudioFormat{gemini ? "audio/m4a" : "audio/mp4", "m4a"};
  if (type == "audio/webm") return AudioFormat{"audio/webm", "webm"};
  if (gemini) {
    if (type == "audio/ogg") return AudioFormat{"audio/ogg", "ogg"};
    if (type == "audio/aac") return AudioFormat{"audio/aac", "aac"};
    if (type == "audio/flac") return AudioFormat{"audio/flac", "flac"};
    if (type == "audio/aiff") return AudioFormat{"audio/aiff", "aiff"};
  }
  return std::unexpected(unsupported_format());
}

bool AudioFormat::matches(std::span<const std::uint8_t> head) const {
  // The length is tested before memcmp, so a short or empty head fails to match instead of being
  // read past its end.
  auto at = [&](std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    return head.size() >= offset + n && std::memcmp(head.data() + offset, text, n) == 0;
  };
  const std::string_view ext = extension;
  if (ext == "wav") return head.size() >= 12 && at(0, "RIFF") && at(8, "WAVE");
  // An MP3 may start with an ID3 tag or directly with a frame, whose sync is eleven set bits:
  // 0xFF, then the top three bits of the next byte.
  if (ext == "mp3") return at(0, "ID3") || (head.size() >= 2 && head[0] == 0xFF && head[1] >= 0xE0);
  if (ext == "m4a") return head.size() >= 8 && at(4, "ftyp");
  if (ext == "ogg") return at(0, "OggS");
  // The mask keeps the last four sync bits and the two layer bits, which must be zero: 0xF1 gives
  // 0xF0 and matches, while the MP3 byte 0xFB gives 0xF2 and does not.
  if (ext == "aac") return head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0;
  if (ext == "webm") return head.size() >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3;
  if (ext == "flac") return at(0, "fLaC");
  if (ext == "aiff") return head.size() >= 12 && at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"));
  return false;
}

}  // namespace providers::cloud
