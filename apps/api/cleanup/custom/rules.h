// The rules a list of custom text models must pass before it is stored or used. Pure; any thread.
#pragma once

#include <span>
#include <string_view>

#include "apps/api/cleanup/custom/model.h"
#include "apps/api/transcription/error.h"

namespace cleanup::custom {

inline constexpr std::size_t kMaxModels = 50;
inline constexpr std::size_t kMaxHosts = 20;

// Whether `id` has the form the provider's API gives its model ids: 1 to 128 bytes of ASCII
// letters, digits, ".", "_", ":" and "-" starting with a letter or digit, no ".."; for OpenRouter
// also "~" (first too) and "/", as publisher/model with no empty part between slashes.
bool well_formed(transcription::ProviderId provider, std::string_view id);

// An OpenRouter host tag: 1 to 64 bytes of ASCII letters, digits, "-", ".", "/" and "_", no "..".
bool host_tag(std::string_view tag);

// Nothing, or the `invalid_request` error of the first rule the list breaks, in the rules' order.
transcription::Result<void> check(std::span<const CustomModel> models);

}  // namespace cleanup::custom
