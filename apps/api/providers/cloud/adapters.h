// The speech provider list the service holds: the three cloud adapters (openai, gemini, grok), each
// reporting itself configured while its key is set; the local adapters join when the local
// runtime exists. Keys come from `keys` (the key store: environment, then keychain); base URLs are
// configuration (QUILLO_OPENAI_BASE_URL, QUILLO_GEMINI_BASE_URL, QUILLO_XAI_BASE_URL, each the
// service's public base when not set), so tests point the adapters at stand-ins.
#pragma once

#include <memory>
#include <vector>

#include "apps/api/desktop_settings/cloud_check.h"
#include "apps/api/providers/cloud/cloud_provider.h"
#include "apps/api/providers/provider.h"

namespace providers {

// A fresh list on every call: fresh clients, empty caches, no verified key.
std::vector<std::shared_ptr<TranscriptionProvider>> adapters(const desktop_settings::cloud_check::BaseUrls& configured,
                                                             std::shared_ptr<const CredentialSource> keys,
                                                             std::shared_ptr<base::Clock> clock, cloud::Hooks hooks = {});

}  // namespace providers
