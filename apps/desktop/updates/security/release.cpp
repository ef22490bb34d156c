/*
 * Picks one platform's entry out of the update feed and accepts it only if it agrees with a signed
 * manifest. The feed's shape is checked first, then the envelope is authenticated, and only then
 * are the feed's version and address compared with the manifest. The order also decides which
 * error is reported when a feed has several defects.
 */
#include "apps/desktop/updates/security/release.h"

#include <array>

#include "base/result.h"

namespace update_security {
namespace {

struct PlatformInfo {
  std::string_view name;
  std::string_view artifact;  // empty: no release exists for the key
};

// An unknown key still gets a name fit for the error message, but no artifact, which the address
// check later turns into a refusal.
PlatformInfo platform_info(std::string_view key) {
  if (key == "darwin-aarch64") return {"macOS (Apple Silicon)", "Vantel.Quillo.app.tar.gz"};
  if (key == "windows-x86_64") return {"Windows (64-bit)", "setup.exe"};
  if (key == "linux-x86_64") return {"Linux (64-bit)", "pellwick-dictate-linux-x86_64.tar"};
  return {"this operating system or processor", ""};
}

}  // namespace

Result<Release> release_from_feed(const base::json::Value& feed, std::string_view platform, std::string_view trust_key) {
  if (!feed.is_object()) return std::unexpected(std::string(kMalformedFeed));
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return std::unexpected(std::string(kMalformedFeed));
  const auto info = platform_info(platform);
  auto entry = platforms->find(std::string(platform));
  // Looked up before any signature work, so a missing platform is reported by name rather than as
  // an invalid release.
  if (entry == platforms->end()) return std::unexpected(no_release_for(info.name));
  if (!entry->is_object() || !entry->contains("dictate_release")) return std::unexpected(std::string(kUnsignedChannel));
  auto envelope = base::json::from_value<Envelope>(entry->at("dictate_release"));
  // An envelope of the wrong shape gets the same answer as a missing one.
  if (!envelope) return std::unexpected(std::string(kUnsignedChannel));
  const std::array<std::string_view, 1> accepted{kAppId};
  auto manifest = TRY(envelope->authenticate_for(trust_key, accepted));
  // The feed's version lies outside the signature, so it must equal the signed one; the manifest
  // must also name the platform it was filed under.
  auto version = feed.find("version");
  if (version == feed.end() || !version->is_string() || version->get_ref<const std::string&>() != manifest.version ||
      manifest.platform != platform)
    return std::unexpected(invalid());
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return std::unexpected(invalid());
  auto address = TRY(allowed_url(url->get_ref<const std::string&>()));
  // Built from the signed version and digest. For version 1.5.0 on darwin-aarch64 the path is
  // /quillo/releases/1.5.0/, the 64 digest characters, then /Vantel.Quillo.app.tar.gz, and the
  // address must match it exactly.
  const std::string expected_path =
      "/quillo/releases/" + manifest.version + "/" + manifest.sha256 + "/" + std::string(info.artifact);
  if (info.artifact.empty() || address.path != expected_path) return std::unexpected(invalid());
  return Release{std::move(*envelope), std::move(manifest), std::move(address)};
}

}  // namespace update_security
