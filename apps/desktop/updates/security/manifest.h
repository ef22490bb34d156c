// The signed release manifest: what one release is (application, platform, version, the exact
// size and SHA-256 of its artifact, a validity window), and its checks against the running
// installation, the clock, the last verified release and the downloaded bytes. No I/O; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/updates/security/sentences.h"
#include "base/json/codec.h"

namespace update_security {

// Seconds a manifest may be issued ahead of this machine's clock.
inline constexpr std::uint64_t kClockSkewSeconds = 300;
// The longest validity window, 30 days.
inline constexpr std::uint64_t kMaxValiditySeconds = 2'592'000;
// The largest artifact, 300 MiB.
inline constexpr std::uint64_t kMaxArtifactBytes = 314'572'800;

struct Manifest {
  std::uint32_t schema = 0;
  std::string app;
  std::string platform;
  std::string version;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;

  // The manifest against this installation: the platform, no downgrade (an equal version passes),
  // the clock, then the rollback record's manifest if there is one (versions never go down,
  // `issued_at` never goes back, a version once seen keeps its digest and size). `now` is whole
  // seconds since the Unix epoch.
  Result<void> validate(std::string_view running_version, std::string_view platform, std::uint64_t now,
                        const std::optional<Manifest>& previous) const;

  // The downloaded artifact has exactly `size` bytes and the SHA-256 `sha256`.
  Result<void> verify_bytes(std::string_view bytes) const;
};

// The form and value rules of a manifest read from signed bytes, in their fixed order: schema,
// app (one of `accepted_apps`), platform, size, sha256, validity window, version. The
// authentication sentence on the first that fails.
Result<void> check_rules(const Manifest& manifest, std::span<const std::string_view> accepted_apps);

}  // namespace update_security

template <>
struct base::json::Record<update_security::Manifest> {
  using M = update_security::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("schema", &M::schema), field("app", &M::app), field("platform", &M::platform),
      field("version", &M::version), field("sha256", &M::sha256), field("size", &M::size),
      field("issued_at", &M::issued_at), field("expires_at", &M::expires_at));
};
