/*
 * Turns single lines of worker output into flags by looking for fixed pieces of text. The observe
 * methods set the flags whose text they find and clear none, so repeated lines do no harm, and
 * log_codes lists what is set. The port takes a separate path: listener_port parses and returns
 * it, and storing it is left to the caller.
 */
#include "apps/api/local_stt/managed/markers.h"

#include <charconv>
#include <string>

namespace local_stt::managed {
namespace {

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

}  // namespace

void Markers::observe(std::string_view line, std::string_view expected_file_name) {
  // The match is exact down to the spaces, so both spacings of the message are listed.
  if (contains(line, "whisper_init_with_params_no_state: use gpu = 0") ||
      contains(line, "whisper_init_with_params_no_state: use gpu    = 0"))
    cpu_backend = true;
  if (contains(line, "whisper_backend_init_gpu: using Vulkan") || contains(line, "whisper_backend_init_gpu: using MTL"))
    gpu_backend = true;
  if (contains(line, "Found 0 Vulkan devices") || contains(line, "whisper_backend_init_gpu: no GPU found"))
    gpu_unavailable = true;
  static constexpr std::string_view kLoading = "loading model from '";
  if (auto at = line.find(kLoading); at != std::string_view::npos) {
    // Keeps what follows the opening quote and strips closing quotes, so "loading model from
    // 'a.bin'" leaves a.bin. The whole remainder must equal the expected name; a folder in front
    // of it would not match.
    auto rest = line.substr(at + kLoading.size());
    while (!rest.empty() && rest.back() == '\'') rest.remove_suffix(1);
    if (rest == expected_file_name) model_loaded = true;
  }
}

void Markers::observe_nemo(std::string_view line) {
  // The prefix ends in a space, so a longer model name does not match. Backends are read from this
  // line alone, which also names the model.
  if (!line.starts_with("[asr] model=parakeet-tdt-0.6b-v3.oss-align.q8_0 ")) return;
  model_loaded = true;
  if (contains(line, "backend=CPU")) cpu_backend = true;
  if (contains(line, "backend=Vulkan") || contains(line, "backend=MTL")) gpu_backend = true;
}

std::vector<std::string_view> Markers::log_codes() const {
  std::vector<std::string_view> codes;
  if (cpu_backend) codes.push_back("cpu_backend_observed");
  if (gpu_backend) codes.push_back("gpu_backend_observed");
  if (gpu_unavailable) codes.push_back("gpu_unavailable");
  if (model_loaded) codes.push_back("expected_model_observed");
  return codes;
}

std::optional<std::uint16_t> listener_port(std::string_view line) {
  static constexpr std::string_view kListener = "quillo: private listener ";
  if (!line.starts_with(kListener)) return std::nullopt;
  auto digits = line.substr(kListener.size());
  // from_chars refuses a leading plus, so one is removed here; "++80" still fails.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing text such as "8080x". The range is checked on the wide value,
  // before the cast could wrap 65536 to 0.
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace local_stt::managed
