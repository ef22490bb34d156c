// Plays the application for the kill test: opens a speech runtime on the test folder given as its
// argument (prepared by SpeechRuntimeFolder), selects the model, and once the worker is ready
// writes "ready", closes its output and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const local_stt::testing::SpeechRuntimeFolder folder{argv[1]};
  local_stt::managed::ManagedRuntime::Options options;
  options.reconcile_loop = true;
  options.clock = base::system_clock();  // a real speech worker starts on real time
  auto runtime = local_stt::managed::ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), options);
  if (!runtime.has_value()) return 1;
  if (!local_stt::testing::SpeechRuntimeFolder::install_weights(**runtime, folder.root)) return 2;
  if (!local_stt::testing::select_when_free(**runtime, local_stt::testing::kModel).has_value()) return 3;
  const auto& watch = (*runtime)->worker_watch();
  auto seen = watch.read();
  while (!std::holds_alternative<local_stt::managed::worker::Ready>(seen.value)) {
    if (std::holds_alternative<local_stt::managed::worker::Failed>(seen.value)) return 4;
    seen = *watch.changed_after(seen.version, {});
  }
  std::fputs("ready\n", stdout);
  std::fclose(stdout);
  for (;;) ::pause();
}
