// A fresh self-signed certificate and key for 127.0.0.1, and for `dns_name` too when given, for
// stand-in HTTPS servers that a client must refuse, or that a test trusts by giving the client the
// certificate file as its only trust anchor. Throws std::runtime_error when OpenSSL fails (test
// support only).
#pragma once

#include <filesystem>
#include <string>

namespace base::testing {

void write_self_signed(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem,
                       const std::string& dns_name = {});

}  // namespace base::testing
