#include "apps/api/cleanup/local_text/catalog.h"

namespace cleanup::local_text {
namespace {

// The download addresses and digests are the release's to fill in, pinned to one revision of the
// model host's repository; until then the address names no reachable host and the digest matches
// no file, so nothing unverified can ever be installed.
constexpr const char* kRevision = "0000000000000000000000000000000000000000";
constexpr const char* kUnsetDigest = "0000000000000000000000000000000000000000000000000000000000000000";

local_stt::catalog::ModelSpec row(const char* id, const char* display_name, const char* file_name,
                                  const char* repository, std::uint64_t bytes, const char* notes) {
  local_stt::catalog::ModelSpec entry;
  entry.id = id;
  entry.display_name = display_name;
  entry.file_name = file_name;
  entry.source_name = repository;
  entry.source_url = std::string("https://models.pellwick.invalid/") + repository + "/resolve/" + kRevision + "/" + file_name;
  entry.sha256 = kUnsetDigest;
  entry.license = "Apache-2.0";
  entry.notes = notes;
  entry.language = "auto";  // read by nothing on the text side; the runtime's rows carry one
  entry.bytes = bytes;
  return entry;
}

}  // namespace

const std::vector<local_stt::catalog::ModelSpec>& catalog() {
  static const std::vector<local_stt::catalog::ModelSpec> rows = {
      row("qwen3-4b-instruct-2507-q4", "Qwen3 4B Instruct 2507 (Q4_K_M)", "qwen3-4b-instruct-q4.gguf",
          "pellwick-models/qwen3-4b-instruct-2507", 2'497'280'448,
          "Published by Alibaba (China). Smaller and faster of the two. 8192-token shared input/output context; "
          "results remain separate from raw dictation."),
      row("mistral-7b-instruct-v0-3-q4", "Mistral 7B Instruct v0.3 (Q4_K_M)", "mistral-7b-instruct-v0.3-q4.gguf",
          "pellwick-models/mistral-7b-instruct-v0.3", 4'372'812'000,
          "Published by Mistral AI (France). Larger download and slower on CPU. 8192-token shared input/output "
          "context; results remain separate from raw dictation."),
  };
  return rows;
}

const local_stt::catalog::ModelSpec* find_model(std::string_view id) {
  for (const auto& row : catalog())
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace cleanup::local_text
