/*
 * Turns environment variables into the settings of a local transcription server, in two stages:
 * `from_env` only reads and parses, and `accept` then judges the result. Values can therefore pass
 * the first stage and fail the second, such as a timeout of 0. The two provider-wide readers at
 * the end stand apart from that path and replace a bad number with the default instead of giving
 * up.
 */
#include "apps/api/local_stt/config.h"

#include "apps/api/limits/limits.h"
#include "apps/api/local_stt/errors.h"
#include "base/http/url.h"

namespace local_stt {
namespace {

bool utf8(std::string_view text) { return limits::valid_utf8(text); }

// A number variable: unset or not UTF-8 takes the default; set but malformed makes the whole
// configuration absent (nothing).
std::optional<std::uint64_t> number(const Lookup& env, const char* name, std::uint64_t fallback) {
  auto value = env(name);
  if (!value || !utf8(*value)) return fallback;
  return parse_unsigned(*value);
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // One plus sign at most: "+5" gives 5, while "+" and "++5" give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` never wraps. With 1844674407370955161 read so far, a
    // next digit of 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<LocalConfig> LocalConfig::from_env(const Lookup& env) {
  auto url = env("QUILLO_LOCAL_STT_URL");
  auto model = env("QUILLO_LOCAL_STT_MODEL");
  auto model_path = env("QUILLO_LOCAL_STT_MODEL_PATH");
  // The model path is a filesystem path, so it is only required to be set and isn't checked for
  // UTF-8.
  if (!url || !utf8(*url) || !model || !utf8(*model) || !model_path) return std::nullopt;
  auto timeout = number(env, "QUILLO_LOCAL_STT_TIMEOUT_SECONDS", kDefaultTimeout.count());
  auto max_audio = number(env, "QUILLO_LOCAL_STT_MAX_AUDIO_BYTES", kDefaultMaxAudioBytes);
  if (!timeout || !max_audio) return std::nullopt;
  LocalConfig config;
  config.url = *url;
  config.model = *model;
  config.model_path = *model_path;
  config.ffmpeg = env("QUILLO_LOCAL_STT_FFMPEG").value_or("/usr/bin/ffmpeg");
  // Seconds beyond what a duration holds are as good as no limit; keep them representable.
  config.timeout = std::chrono::seconds(std::min<std::uint64_t>(*timeout, 1ULL << 40));
  config.max_audio_bytes = *max_audio;
  return config;
}

transcription::Result<void> accept(const LocalConfig& config) {
  auto refuse = [] { return std::unexpected(configuration_refused()); };
  auto url = base::http::parse_url(config.url);
  if (!url) return refuse();
  const bool plain = url->scheme == "http";
  // Plain http passes for a loopback host alone; any scheme other than these two is refused as
  // well.
  if (!(url->scheme == "https" || (plain && base::http::is_loopback_host(url->host)))) return refuse();
  if (!url->user.empty() || url->password || url->query || url->fragment || url->path != "/inference")
    return refuse();
  if (config.model != "whisper-tiny" && config.model != "ivrit-turbo") return refuse();
  if (!config.model_path.is_absolute() || !config.ffmpeg.is_absolute()) return refuse();
  if (config.timeout.count() <= 0) return refuse();
  if (config.max_audio_bytes < 1 || config.max_audio_bytes > kMaxAudioBytesLimit) return refuse();
  return {};
}

std::chrono::seconds provider_timeout(const Lookup& env) {
  auto value = env("QUILLO_LOCAL_STT_TIMEOUT_SECONDS");
  auto parsed = value && utf8(*value) ? parse_unsigned(*value) : std::nullopt;
  if (!parsed || *parsed == 0) return kDefaultTimeout;
  // The cap applies before the conversion to a signed count, where 18446744073709551615 would
  // otherwise become -1.
  return std::chrono::seconds(std::min<std::uint64_t>(*parsed, 1ULL << 40));
}

std::uint64_t provider_max_audio_bytes(const Lookup& env) {
  auto value = env("QUILLO_LOCAL_STT_MAX_AUDIO_BYTES");
  auto parsed = value && utf8(*value) ? parse_unsigned(*value) : std::nullopt;
  if (!parsed || *parsed < 1 || *parsed > kMaxAudioBytesLimit) return kDefaultMaxAudioBytes;
  return *parsed;
}

}  // namespace local_stt
