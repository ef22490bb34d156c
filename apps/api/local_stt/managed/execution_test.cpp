/*
 * Checks the backend file and the choice of worker folder on real temporary folders. Builds are
 * imitated by one-byte files with the right names, which is enough because the probes look at file
 * types and not at contents. Table rows each build their own tree, so no row sees another's files.
 * `choose_worker` and `view` are run on the same tree, since both must follow from the same
 * builds.
 */
#include "apps/api/local_stt/managed/execution.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "apps/api/local_stt/managed/engine.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/testing/temp_dir.h"

namespace local_stt::managed::execution {
namespace {

namespace fs = std::filesystem;
using B = ExecutionBackend;

// Callers pass nested paths and use the same folder repeatedly, so the folder call is relied on to
// create missing parents and to accept an existing folder.
void file(const fs::path& path) {
  ASSERT_TRUE(base::fs::make_private_dir(path.parent_path()).has_value());
  ASSERT_TRUE(base::fs::write_file_atomically(path, "x").has_value());
}

// White space around the quoted name is accepted. A bare word, another case, an array, an empty
// file or a second value is a storage error and does not count as automatic.
TEST(ReadBackend, OnlyOneQuotedBackendOrNoFileIsAccepted) {
  struct Case {
    std::optional<std::string> content;  // nothing: no file
    std::optional<B> backend;            // nothing: storage_failed
  } cases[] = {
      {std::nullopt, B::automatic}, {R"("gpu")", B::gpu},     {" \"cpu\"\n", B::cpu},
      {R"("automatic")", B::automatic}, {"gpu", std::nullopt}, {R"("GPU")", std::nullopt},
      {R"(["gpu"])", std::nullopt},     {"", std::nullopt},    {R"("gpu" "cpu")", std::nullopt},
  };
  for (const auto& c : cases) {
    base::testing::TempDir state;
    if (c.content) {
      ASSERT_TRUE(base::fs::write_file_atomically(state / "execution.json", *c.content).has_value());
    }
    auto read = read_backend(state.path());
    if (c.backend) {
      ASSERT_TRUE(read.has_value()) << c.content.value_or("(none)");
      EXPECT_EQ(*read, *c.backend);
    } else {
      // `content` can be dereferenced here: the one row without it expects a backend and takes the
      // other branch.
      ASSERT_FALSE(read.has_value()) << *c.content;
      EXPECT_EQ(read.error().code, transcription::ErrorCode::storage_failed);
      EXPECT_TRUE(read.error().retryable);
    }
  }
  base::testing::TempDir state;
  ASSERT_TRUE(write_backend(state.path(), B::gpu).has_value());
  EXPECT_EQ(read_backend(state.path()).value(), B::gpu);
  // A folder in the file's place is a read error, not "automatic".
  base::testing::TempDir other;
  ASSERT_TRUE(base::fs::make_private_dir(other / "execution.json").has_value());
  EXPECT_EQ(read_backend(other.path()).error().code, transcription::ErrorCode::storage_failed);
  // A choice that cannot be written (a folder in its place) answers the private files' sentence.
  auto unwritten = write_backend(other.path(), B::cpu);
  ASSERT_FALSE(unwritten.has_value());
  EXPECT_EQ(unwritten.error().code, transcription::ErrorCode::storage_failed);
  EXPECT_EQ(unwritten.error().message,
            "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.");
}

// A packaged runtime folder R with a Metal build in R and a CPU build in R/cpu.
struct Packaged {
  base::testing::TempDir root;
  // Initialised from `root`, so it must stay declared after it.
  fs::path r = root / "runtime" / "whisper";
  Packaged(bool metal, bool cpu) {
    if (metal) {
      file(r / "whisper-server");
      file(r / "libggml-metal.dylib");
    }
    // No GPU library goes in here; with one the folder would no longer qualify as a CPU build.
    if (cpu) file(r / "cpu" / "whisper-server");
  }
};

TEST(WorkerChoice, FollowsTheBackendAndTheFallback) {
  const std::optional<std::string> model = "ggml-base";
  // With both builds and "gpu_inference_failed" recorded, automatic goes to R/cpu although the GPU
  // build is still reported as available. With only a CPU build, R lacks the program, so automatic
  // takes R/cpu and the view says "metal_runtime_missing". With only a Metal build, cpu finds
  // nothing: R/cpu is absent, and R, though it has the program, is ruled out by its library.
  struct Case {
    bool metal, cpu;
    B backend;
    std::optional<std::string> fallback;
    std::optional<Device> device;  // nothing: no worker
    ExecutionView view;            // `requested` filled in below
  } cases[] = {
      {true, true, B::automatic, std::nullopt, Device::gpu, {B::automatic, true, true, std::nullopt}},
      {true, true, B::automatic, "gpu_inference_failed", Device::cpu,
       {B::automatic, true, true, "gpu_inference_failed"}},
      {false, true, B::automatic, std::nullopt, Device::cpu, {B::automatic, true, false, "metal_runtime_missing"}},
      {true, true, B::cpu, std::nullopt, Device::cpu, {B::cpu, true, true, std::nullopt}},
      {false, true, B::gpu, std::nullopt, std::nullopt, {B::gpu, true, false, std::nullopt}},
      {true, false, B::cpu, std::nullopt, std::nullopt, {B::cpu, false, true, std::nullopt}},
      {false, false, B::automatic, std::nullopt, std::nullopt, {B::automatic, false, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    Packaged p(c.metal, c.cpu);
    auto choice = choose_worker(c.backend, c.fallback, p.r, model);
    SCOPED_TRACE(::testing::Message() << "metal " << c.metal << " cpu " << c.cpu << " " << base::json::to_text(c.backend));
    // Fatal, because the checks below dereference `device` whenever a choice was made.
    ASSERT_EQ(choice.has_value(), c.device.has_value());
    if (choice) {
      EXPECT_EQ(choice->device, *c.device);
      EXPECT_EQ(choice->dir, *c.device == Device::gpu ? p.r : p.r / "cpu");
    }
    EXPECT_EQ(view(c.backend, c.fallback, p.r, model), c.view);
  }
  // Without a runtime folder there is nothing to probe, so even automatic gives no worker.
  EXPECT_EQ(choose_worker(B::automatic, std::nullopt, std::nullopt, model), std::nullopt);
  EXPECT_EQ(base::json::to_text(view(B::gpu, std::nullopt, std::nullopt, model)),
            R"({"requested":"gpu","cpu_available":false,"gpu_available":false,"fallback_reason":null})");
}

TEST(EngineFolders, TheGpuLibraryDisqualifiesACpuFolderUnlessItLeadsNowhere) {
  enum class Lib { none, file, folder, link_to_file, dangling_link };
  // In the last row R/cpu carries the library and is passed over; R has the program and no
  // library, so the second candidate wins, written as an empty relative path. In the rows before
  // it R has the library, so a rejected R/cpu leaves no CPU worker at all.
  struct Case {
    Lib in_cpu;
    bool r_has_library;
    std::optional<std::string> cpu_dir;  // relative to R
  } cases[] = {
      {Lib::none, true, "cpu"},         {Lib::dangling_link, true, "cpu"}, {Lib::file, true, std::nullopt},
      {Lib::folder, true, std::nullopt}, {Lib::link_to_file, true, std::nullopt}, {Lib::file, false, ""},
  };
  for (const auto& c : cases) {
    base::testing::TempDir root;
    const fs::path r = root / "whisper";
    file(r / "whisper-server");
    if (c.r_has_library) file(r / "libggml-metal.dylib");
    file(r / "cpu" / "whisper-server");
    const fs::path lib = r / "cpu" / "libggml-metal.dylib";
    file(root / "elsewhere");
    switch (c.in_cpu) {
      case Lib::none: break;
      case Lib::file: file(lib); break;
      // A folder under the library's name is no usable library, but it is still something at that
      // path, which is enough to rule out a CPU build.
      case Lib::folder: ASSERT_TRUE(base::fs::make_private_dir(lib).has_value()); break;
      case Lib::link_to_file: ASSERT_EQ(::symlink((root / "elsewhere").c_str(), lib.c_str()), 0); break;
      // Nothing is ever created at "nowhere", so following the link finds nothing and the folder
      // still counts as a CPU build.
      case Lib::dangling_link: ASSERT_EQ(::symlink((root / "nowhere").c_str(), lib.c_str()), 0); break;
    }
    auto found = engine::find_dir(r, "ggml-base", true);
    SCOPED_TRACE(static_cast<int>(c.in_cpu));
    ASSERT_EQ(found.has_value(), c.cpu_dir.has_value());
    if (found) {
      // Joining an empty path would add a trailing separator, and the result would not compare
      // equal to `r`.
      EXPECT_EQ(*found, c.cpu_dir->empty() ? r : r / *c.cpu_dir);
    }
  }
}

TEST(EngineFolders, ParakeetLivesBesideTheRuntimeFolder) {
  const std::string parakeet = engine::kParakeet;
  EXPECT_EQ(engine::directories("/app/runtime/whisper", parakeet, true),
            std::vector<fs::path>{"/app/runtime/nemo/cpu/bin"});
  // The trailing slash has to be dropped first; otherwise the parent would be the whisper folder
  // itself and the result would lie inside it.
  EXPECT_EQ(engine::directories("/app/runtime/whisper/", parakeet, false),
            std::vector<fs::path>{"/app/runtime/nemo/metal/bin"});
  // The parent of a single relative component is empty, so the result is relative to the working
  // folder.
  EXPECT_EQ(engine::directories("whisper", parakeet, true), std::vector<fs::path>{"nemo/cpu/bin"});
  // The root has no folder beside it, so there are no candidates.
  EXPECT_TRUE(engine::directories("/", parakeet, true).empty());
  // Without a model the whisper layout applies, with the dedicated CPU folder tried before the
  // runtime folder.
  EXPECT_EQ(engine::directories("/r", std::nullopt, true), (std::vector<fs::path>{"/r/cpu", "/r"}));
  EXPECT_EQ(engine::gpu_library("/x/bin", parakeet), fs::path("/x/bin/../lib/libggml-metal.dylib"));

  // A Parakeet Metal build: its library sits in the "lib" folder beside "bin".
  base::testing::TempDir root;
  const fs::path r = root / "runtime" / "whisper";
  file(root / "runtime" / "nemo" / "metal" / "bin" / "nemo-speech");
  // The program alone is not a GPU build; it qualifies only once the library is added below.
  EXPECT_FALSE(engine::find_dir(r, parakeet, false).has_value());
  file(root / "runtime" / "nemo" / "metal" / "lib" / "libggml-metal.dylib");
  EXPECT_EQ(engine::find_dir(r, parakeet, false), root / "runtime" / "nemo" / "metal" / "bin");
}

}  // namespace
}  // namespace local_stt::managed::execution
