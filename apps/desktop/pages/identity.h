// The application's identity (product name, executable, version, application id, package name,
// the maker's support address),
// read from identity.json, the one document that the native side and the pages both build from.
// Pure; any thread.
#pragma once

#include <expected>
#include <string>

namespace context {

struct Identity {
  std::string product_name;     // "Pellwick Ziduvid": window and document titles
  std::string executable_name;  // "pellwick-dictate"
  std::string version;          // "0.40.8", a semantic version
  std::string application_id;   // "com.pellwick.dictate": data root, keychain service
  std::string package_name;
  std::string support_mail;     // shown in About and opened by its "Email"
};

// The compiled-in document, read strictly: an unknown, missing or repeated key fails, which stops
// the start-up that asked for it.
std::expected<Identity, std::string> identity();

}  // namespace context
