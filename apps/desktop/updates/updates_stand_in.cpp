// A stand-in for the installed application in the update end-to-end test: it reads its version
// from the "version" file of its install tree (so one build serves as both the old and the new
// release), reports each start, and with "update" runs the real update commands - check, download,
// install - against the feed it is pointed at, installing over its own tree and restarting into it.
//
// Usage: updates_stand_in REPORT DATA_ROOT CA_FILE CONNECT_TO TRUST_KEY ENDPOINT [update]
#include <fcntl.h>

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/updates/installer/installer_linux.h"
#include "apps/desktop/updates/installer/restart.h"
#include "apps/desktop/updates/updates.h"
#include "base/clock.h"
#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/file_lock.h"
#include "base/fs/read.h"

namespace {

void report(const std::string& path, const std::string& line) {
  auto file = base::fs::File::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (file) (void)file->write_all(line + "\n");
}

std::string describe(std::string_view step, const shell::updates::Result& result, const shell::Shell& state) {
  if (!result) return fmt::format("{} refused: {}", step, result.error());
  return fmt::format("{} {} error={} quitting={}", step, result->stage, result->error.value_or("none"),
                     state.quitting.load() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string report_path = args[0];
  const std::filesystem::path root = args[1];
  auto exe = base::fs::read_link("/proc/self/exe");
  if (!exe) return 2;
  auto version = base::fs::read_file(updater::tree_of(*exe) / "version");
  if (!version) return 2;
  report(report_path, "started " + *version);
  if (args.size() < 7 || args[6] != "update") return 0;

  auto store = storage::Store::open(root / "Data" / "native-recordings", base::system_clock());
  auto lease = base::fs::FileLock::try_acquire(root / "Data" / "desktop.lock");
  if (!store || !lease || !*lease) return 2;
  capture::Environment capture_env;
  capture_env.microphone = capture::stereo_microphone();
  capture_env.clock = base::system_clock();
  capture::Capture recorder(*store, capture_env);
  shell::Shell state(recorder, root, false, std::move(**lease));

  std::atomic<bool> restart{false};
  shell::updates::Environment env;
  env.platform = "linux-x86_64";
  env.transport.ca_file = args[2];
  env.transport.connect_to = {args[3]};
  env.trust_key = args[4];
  env.endpoint = args[5];
  env.installer = shell::updates::tree_installer(*exe);
  env.restart = [&] { restart = true; };
  shell::updates::Updates updates(*version, env);
  auto& clock = *base::system_clock();

  report(report_path, describe("check", shell::updates::check(updates, state, clock), state));
  report(report_path, describe("download", shell::updates::download(updates, state, clock), state));
  report(report_path, describe("install", shell::updates::install(updates, state, clock), state));
  if (!restart) {
    // Dictation is allowed again: a recording can start.
    auto started = recorder.start(base::Uuid::v4(), "en");
    report(report_path, started ? "recording allowed" : "recording refused: " + started.error());
    if (started) (void)recorder.stop();
    return 0;
  }
  args.pop_back();  // the restarted program only reports
  report(report_path, "restart failed: " + updater::restart(*exe, args));
  return 1;
}
