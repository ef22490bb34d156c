// A fresh self-signed certificate and key for 127.0.0.1, for stand-in HTTPS servers that a client
// must refuse. Throws std::runtime_error when OpenSSL fails (test support only).
#pragma once

#include <filesystem>

namespace base::testing {

void write_self_signed(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem);

}  // namespace base::testing
