#include "apps/api/transcription/envelope.h"

namespace transcription {

std::string error_envelope_text(const ApiError& error) {
  std::string out;
  out.reserve(128);
  out.append(R"({"api_version":"1","error":)");
  base::json::append_text(out, error);
  out.push_back('}');
  return out;
}

}  // namespace transcription
