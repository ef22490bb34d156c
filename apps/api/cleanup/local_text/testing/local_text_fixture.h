// A temporary installation for local text tests: the folders of a layout, packaged worker folders
// holding the stand-in `llama-server` (with the worker host beside it, as packaged), weights that
// the registry counts as verified, and a look-up of the processes started from the folder.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/api/cleanup/local_text/catalog.h"
#include "apps/api/desktop_settings/layout.h"
#include "apps/api/local_stt/managed/registry.h"
#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/testing/processes.h"
#include "base/testing/temp_dir.h"

namespace cleanup::local_text::testing {

class LocalTextFixture {
 public:
  LocalTextFixture() {
    layout_.data_dir = dir_ / "Data";
    layout_.state_dir = dir_ / "State";
    layout_.models_dir = dir_ / "Models";
    layout_.runtime_dir = dir_ / "runtime" / "whisper";
  }

  const base::testing::TempDir& dir() const { return dir_; }
  const desktop_settings::Layout& layout() const { return layout_; }
  desktop_settings::Layout& layout() { return layout_; }
  std::filesystem::path worker_dir(bool gpu) const { return dir_ / "runtime" / "text" / (gpu ? "metal" : "cpu"); }
  std::filesystem::path models_dir() const { return layout_.models_dir / "text"; }
  std::filesystem::path state_dir() const { return layout_.state_dir / "text-models"; }

  // The stand-in as the packaged worker for the processor, configured by `conf` (see the
  // stand-in's switches); the GPU folder also gets the GPU library.
  void install_worker(bool gpu, const std::string& conf = "") const { install_worker_into(worker_dir(gpu), gpu, conf); }

  // The same into `folder`, for a set-up whose folders are not this fixture's.
  static void install_worker_into(const std::filesystem::path& folder, bool gpu, const std::string& conf = "") {
    must(base::fs::make_private_dir(folder));
    must(base::fs::link_or_copy(STAND_IN_PATH, folder / "llama-server"));
    must(base::fs::link_or_copy(WORKER_HOST_PATH, folder / "quillo-worker-host"));
    write(folder / "stand-in.conf", conf);
    if (gpu) write(folder / "libggml-metal.dylib", "");
  }

  // A weights file of the catalogue's size (sparse) recorded as verified.
  void install_weights(const std::string& id) const { install_weights_into(models_dir(), state_dir(), id); }

  // The same into the text models' folders `models` and `state`.
  static void install_weights_into(const std::filesystem::path& models, const std::filesystem::path& state,
                                   const std::string& id) {
    const auto* row = find_model(id);
    must(base::fs::make_private_dir(models));
    auto file = base::fs::File::create_private(models / row->file_name);
    must(file);
    must(file->truncate(row->bytes));
    local_stt::managed::Installed installed;
    installed[row->id] = {row->file_name, row->bytes, row->sha256, 1, "import"};
    must(local_stt::managed::write_registry(state, installed));
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

  // Live processes whose command line names this fixture's folder: every worker started from it.
  std::vector<pid_t> processes() const {
    return base::testing::processes_mentioning(dir_.path().string());
  }

  // The key files left in the models folder.
  std::vector<std::string> key_files() const {
    std::vector<std::string> found;
    if (!exists(models_dir())) return found;
    for (const auto& entry : std::filesystem::directory_iterator(models_dir()))
      if (entry.path().filename().string().starts_with(".quillo-text-key-")) found.push_back(entry.path().string());
    return found;
  }

 private:
  template <class R>
  static void must(const R& result) {
    if (!result.has_value()) throw std::runtime_error(result.error().describe());
  }

  base::testing::TempDir dir_;
  desktop_settings::Layout layout_;
};

}  // namespace cleanup::local_text::testing
