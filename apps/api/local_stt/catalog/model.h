// The description of one local speech model as the managed runtime takes it: what to download,
// how to verify it, and the language a worker starts with. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace local_stt::catalog {

struct ModelSpec {
  std::string id;
  std::string display_name;
  std::string file_name;    // the weights file in the models folder
  std::string source_url;   // HTTPS download address
  std::string source_name;  // the repository on the model host
  std::string sha256;       // expected digest, 64 lowercase hexadecimal characters
  std::string license;
  std::string notes;
  std::string language;     // "auto", "en" or "he": handed to a worker at start
  std::uint64_t bytes = 0;  // exact size of the weights file
};

}  // namespace local_stt::catalog
