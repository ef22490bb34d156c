/*
 * Decides whether a manifest is well formed, whether it suits this installation now, and whether
 * downloaded bytes match it. check_rules looks at the manifest alone, validate compares it with
 * the running version, the clock and the last manifest seen, and verify_bytes checks the artifact.
 * The functions keep no state and stop at the first rule that fails.
 */
#include "apps/desktop/updates/security/manifest.h"

#include <algorithm>
#include <limits>

#include "apps/desktop/updates/security/version.h"
#include "base/sha256.h"

namespace update_security {
namespace {

// Only lower case is accepted because verify_bytes compares digests as text.
bool lower_hex_digest(std::string_view s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool known_platform(std::string_view p) {
  return p == "darwin-aarch64" || p == "windows-x86_64" || p == "linux-x86_64";
}

}  // namespace

Result<void> check_rules(const Manifest& m, std::span<const std::string_view> accepted_apps) {
  if (m.schema != 1) return std::unexpected(invalid());
  // An empty list accepts no application.
  if (std::ranges::find(accepted_apps, std::string_view(m.app)) == accepted_apps.end()) return std::unexpected(invalid());
  if (!known_platform(m.platform)) return std::unexpected(invalid());
  if (m.size < 1 || m.size > kMaxArtifactBytes) return std::unexpected(invalid());
  if (!lower_hex_digest(m.sha256)) return std::unexpected(invalid());
  // The order test comes first, so the unsigned subtraction cannot wrap. From 1,700,000,000 to
  // 1,700,086,400 is 86,400 seconds, one day.
  if (m.issued_at >= m.expires_at || m.expires_at - m.issued_at > kMaxValiditySeconds) return std::unexpected(invalid());
  auto v = parse_version(m.version);
  if (!v || !v->pre.empty() || !v->build.empty()) return std::unexpected(invalid());
  return {};
}

Result<void> Manifest::validate(std::string_view running_version, std::string_view platform_key, std::uint64_t now,
                                const std::optional<Manifest>& previous) const {
  auto mine = parse_version(version);
  if (!mine) return std::unexpected(invalid());
  if (platform != platform_key) return std::unexpected(std::string(kWrongPlatformOrRollback));
  auto running = parse_version(running_version);
  if (!running) return std::unexpected(invalid());
  if (compare(*mine, *running) < 0) return std::unexpected(std::string(kWrongPlatformOrRollback));
  // Stops at the largest value when adding the allowance would overflow.
  const std::uint64_t latest_issue =
      now > std::numeric_limits<std::uint64_t>::max() - kClockSkewSeconds ? std::numeric_limits<std::uint64_t>::max()
                                                                          : now + kClockSkewSeconds;
  // With now at 1,700,000,000, an issue time of 1,700,000,300 passes and 1,700,000,301 does not. A
  // manifest that expires exactly now has expired.
  if (issued_at > latest_issue || expires_at <= now) return std::unexpected(std::string(kExpired));
  if (!previous) return {};
  if (previous->platform != platform) return std::unexpected(std::string(kReplayed));
  auto seen = parse_version(previous->version);
  if (!seen) return std::unexpected(invalid());
  if (compare(*mine, *seen) < 0) return std::unexpected(std::string(kReplayed));
  // An equal issue time passes, so the same manifest can be checked again.
  if (issued_at < previous->issued_at) return std::unexpected(std::string(kReplayed));
  // Older versions were refused above, so a different version text needs no digest comparison.
  if (version != previous->version) return {};
  if (sha256 == previous->sha256 && size == previous->size) return {};
  return std::unexpected(std::string(kReplayed));
}

Result<void> Manifest::verify_bytes(std::string_view bytes) const {
  // The cheap size comparison comes first, so bytes of the wrong length are never hashed.
  if (bytes.size() != size || base::sha256_hex(bytes) != sha256) return std::unexpected(std::string(kArtifactMismatch));
  return {};
}

}  // namespace update_security
