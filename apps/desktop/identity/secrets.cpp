/*
 * Moves stored credentials between keychain services and accounts, and tracks completion with a
 * marker file. secrets_pending tells whether carry_over_secrets still has to run, and
 * secrets_settled belongs only after a true result, since the marker stops later attempts. A
 * keychain failure lets the pass go on with the next item but turns its result false.
 */
#include "apps/desktop/identity/secrets.h"

#include <array>
#include <utility>

#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"

namespace identity {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"openai", "gemini", "grok", "openrouter", "google-session"};
constexpr std::string_view kMarker = "identity-keychain-carried-over";

std::string account(const std::filesystem::path& root, std::string_view name) {
  return root.native() + ":" + std::string(name);
}

}  // namespace

bool secrets_pending(const std::filesystem::path& root) {
  auto present = base::fs::is_present(root / "State" / kMarker);
  // An error while looking for the marker also counts as pending.
  return !present || !*present;
}

void secrets_settled(const std::filesystem::path& root) {
  if (!base::fs::make_private_dir(root / "State")) return;
  (void)base::fs::write_file_atomically(root / "State" / kMarker, "");
}

bool carry_over_secrets(Secrets& store, const std::filesystem::path& root, const std::filesystem::path& legacy_root) {
  bool settled = true;
  for (auto name : kNames) {
    const std::pair<std::string_view, std::string> destination{kCurrentService, account(root, name)};
    const std::pair<std::string_view, std::string> sources[] = {{kLegacyService, account(legacy_root, name)},
                                                                 {kLegacyService, account(root, name)},
                                                                 {kCurrentService, account(legacy_root, name)}};
    auto current = store.get(destination.first, destination.second);
    // Without a readable destination the name is skipped, since writing could replace a value that
    // was there.
    if (!current) {
      settled = false;
      continue;
    }
    for (const auto& source : sources) {
      // If both roots are the same path, the third source is the destination itself, and the
      // equal-copy branch below would delete the value just found.
      if (source == destination) continue;
      auto value = store.get(source.first, source.second);
      if (!value) {
        settled = false;
        continue;
      }
      if (!*value) continue;
      if (*current) {
        // The destination wins; an equal copy is only a leftover.
        if (**current == **value && !store.remove(source.first, source.second)) settled = false;
        continue;
      }
      if (!store.set(destination.first, destination.second, **value)) {
        settled = false;
        continue;
      }
      // The source goes only after a read-back shows the same value, so a write that did not stick
      // loses nothing.
      auto check = store.get(destination.first, destination.second);
      if (check && *check && **check == **value) {
        *current = **value;
        if (!store.remove(source.first, source.second)) settled = false;
      } else {
        settled = false;
      }
    }
  }
  return settled;
}

}  // namespace identity
