// The request a text model is sent: the URL and key header of its service, and the JSON body each
// service expects, always asking for a JSON answer. Bodies are compact with every object's members
// in byte-wise sorted key order; the caller's texts are copied unchanged. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/api/cleanup/custom/model.h"
#include "apps/api/cleanup/provider/reasoning.h"
#include "apps/api/transcription/request.h"

namespace cleanup {

// The API base of each cloud text service, an URL with its version path and no trailing slash.
struct TextBases {
  std::string openai;      // ".../v1"
  std::string gemini;      // ".../v1beta"
  std::string xai;         // ".../v1"
  std::string openrouter;  // ".../api/v1"
};

// Where a generation request goes: "/responses" (openai), "/chat/completions" (grok, openrouter),
// "/models/<id>:generateContent" (gemini). Empty for `local`.
std::string generation_url(const TextBases& bases, const transcription::ModelSelection& selection);

// Where a warm-up goes: "/models/<id>" of the service, or "/key" for every OpenRouter model.
std::string warm_url(const TextBases& bases, const transcription::ModelSelection& selection);

// The body of a generation request. `custom` is the stored custom model when the selection is one
// (its OpenRouter host choice goes into the body).
std::string generation_body(const transcription::ModelSelection& selection, std::string_view system,
                            std::string_view input, provider::Reasoning reasoning,
                            const std::optional<custom::CustomModel>& custom);

}  // namespace cleanup
