// Test keys and signatures made by Debian's minisign program, so the verifier is judged against
// the real signer rather than against itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/updates/security/envelope.h"
#include "apps/desktop/updates/security/manifest.h"

namespace update_security::testing {

// Runs `argv` (no shell) with its output discarded; its exit status, or -1 when it did not run.
int run_program(const std::vector<std::string>& argv);

class MinisignKey {
 public:
  // A fresh unencrypted key pair (minisign -G -W) in a new folder `dir`.
  explicit MinisignKey(const std::filesystem::path& dir);

  // Base64 of the public-key file, as the build's trust key setting holds it.
  std::string trust_key() const;
  // The text of a signature file over `message` (minisign -S; -l for the legacy form).
  std::string sign(std::string_view message, std::string_view trusted_comment = "timestamp:1\tfile:manifest",
                   bool legacy = false) const;
  // An envelope of `payload` signed by this key.
  Envelope envelope(std::string_view payload, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  mutable int signatures_ = 0;
};

// A manifest that passes every rule: version 1.5.0 of the application for darwin-aarch64, issued
// at `issued_at` and valid for a day.
Manifest good_manifest(std::uint64_t issued_at = 1'700'000'000);

}  // namespace update_security::testing
