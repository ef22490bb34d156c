#include "apps/api/cleanup/provider.h"

#include <string_view>

namespace cleanup::provider {
namespace {

using transcription::ModelSelection;
using transcription::ProviderId;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The custom-model id form: 1 to 128 bytes of a small ASCII set, no "..", and for OpenRouter
// publisher/model with no empty part between slashes.
bool well_formed(ProviderId provider, std::string_view id) {
  if (id.empty() || id.size() > 128 || id.find("..") != std::string_view::npos) return false;
  const bool openrouter = provider == ProviderId::openrouter;
  if (!ascii_alnum(id.front()) && !(openrouter && id.front() == '~')) return false;
  for (char c : id) {
    const bool common = ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
    if (!common && !(openrouter && (c == '~' || c == '/'))) return false;
  }
  if (!openrouter) return true;
  return id.find('/') != std::string_view::npos && id.back() != '/' && id.find("//") == std::string_view::npos;
}

class IdRules final : public Catalog {
 public:
  std::vector<Choice> discovery() const override { return {}; }
  transcription::Result<void> assignable(const ModelSelection& selection) const override {
    if (selection.provider == ProviderId::local) {
      if (selection.model == "qwen3-4b-instruct-2507-q4" || selection.model == "mistral-7b-instruct-v0-3-q4") return {};
      return std::unexpected(unsupported_model());
    }
    if (well_formed(selection.provider, selection.model)) return {};
    return std::unexpected(unsupported_model());
  }
};

}  // namespace

transcription::ApiError unsupported_model() {
  return transcription::failure(transcription::ErrorCode::unsupported_capability,
                                "Choose a supported text-processing model.", transcription::Retry::no);
}

std::shared_ptr<const Catalog> id_rules() {
  static const auto catalog = std::make_shared<const IdRules>();
  return catalog;
}

}  // namespace cleanup::provider
