// The local API service's configuration: typed parts, each read once from the environment when a
// program starts (or set directly: the desktop gives its own paths), then handed to the service,
// which never reads the environment itself. A part that could not be read keeps its error, which
// answers the requests that need that part, so a bad value does not stop the service from starting.
// Plain data; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/desktop_settings/cloud_check.h"
#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/desktop_settings/layout.h"
#include "apps/api/limits/admission.h"
#include "apps/api/limits/limits.h"
#include "apps/api/transcription/error.h"

namespace api {

struct Config {
  // One environment variable's raw bytes, or nothing when unset.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;

  // Where the service keeps its files and finds the packaged runtime (QUILLO_DATA_DIR, HOME,
  // QUILLO_STATE_DIR, QUILLO_MODELS_DIR, QUILLO_RUNTIME_DIR, QUILLO_LOCAL_STT_FFMPEG,
  // QUILLO_LOCAL_STT_STARTUP_SECONDS, QUILLO_DESKTOP_IN_PROCESS).
  transcription::Result<desktop_settings::Layout> layout;
  // The personal dictionary's file (QUILLO_VOCABULARY_PATH, else beside the data).
  std::filesystem::path vocabulary_path;
  // The QUILLO_ limit variables.
  transcription::Result<limits::Limits> limits;
  // QUILLO_MAX_UPLOAD_BYTES as the recording store takes it and as request admission takes it: the
  // two readings differ in their error and in what they make of a value that is not Unicode.
  transcription::Result<std::uint64_t> stored_upload_max;
  transcription::Result<std::uint64_t> admitted_upload_max;
  // The cloud services' base URLs as configured (QUILLO_OPENAI_BASE_URL, QUILLO_GEMINI_BASE_URL,
  // QUILLO_XAI_BASE_URL, QUILLO_OPENROUTER_BASE_URL); each reader applies its own default.
  desktop_settings::cloud_check::BaseUrls base_urls;
  // The local speech models the setup offers for download: the embedded catalogue, unless set
  // directly. Its addresses and digests are placeholders in a build without the real catalogue, so
  // a program that serves weights itself (a loopback model host) hands rows with its own address,
  // size and digest. Sources stay https, or http on a loopback host: downloads refuse any other.
  std::vector<local_stt::catalog::ModelSpec> local_models;
  // The variables read by name where they are used: the provider keys (OPENAI_API_KEY and the
  // others, consulted before the keychain) and the local speech server (QUILLO_LOCAL_STT_*).
  std::map<std::string, std::string> named;

  // Reads every part from `env`, once.
  static Config read(const Lookup& env);
  // `read` over a snapshot of this process's environment, taken now. For programs, at start.
  static Config from_environment();
  // `read` over exactly these variables and no others.
  static Config from(std::map<std::string, std::string> variables);

  // The variables of `named` as a lookup.
  Lookup lookup() const;
};

// Request admission on the configured limits and upload cap, its slots sized by the service-wide
// upload concurrency; else the error of the limits, or of the cap. Any thread.
transcription::Result<std::shared_ptr<limits::admission::Admission>> admission(const Config& config,
                                                                              std::shared_ptr<base::Clock> clock);

}  // namespace api
