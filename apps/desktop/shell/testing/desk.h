// One application's data side on a data root, without windows: the recorder over an in-memory
// microphone, the API service and the shell state with its data lease, with a fake history and
// context reader for the commands under test. For command tests and benchmarks that need no window
// shell, and for those that open several applications on one root in turn (each takes the lease,
// so one at a time).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "apps/api/app.h"
#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/dictation/context/reader_fake.h"
#include "apps/desktop/history/history_fake.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "base/clock_fake.h"
#include "base/fs/file_lock.h"

namespace shell {

using Json = base::json::Value;

struct Desk {
  explicit Desk(const std::filesystem::path& root, jobs::runtime::Providers providers = {}) {
    auto store = storage::Store::open(root / "Data" / "native-recordings", base::system_clock());
    if (!store) throw std::runtime_error(store.error());
    capture::Environment env;
    env.microphone = microphone;
    env.clock = clock;
    capture::Capture recorder(*store, env);
    auto service = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (root / "Data").string()},
                                                           {"QUILLO_STATE_DIR", (root / "State").string()}}),
                                        clock, base::system_clock(), std::move(providers));
    auto runtime = std::make_shared<base::runtime::ThreadPool>(2, "test runtime");
    app = std::make_shared<Application>(Application{
        {}, clock, runtime, std::make_shared<base::runtime::Timers>(clock, "test timers"), service,
        ::app(service, "unused-desktop-web-root"), recorder, *store, root, false,
        nullptr, nullptr, {}});
    auto lease = base::fs::FileLock::try_acquire(root / "Data" / "desktop.lock");
    if (!lease || !*lease) throw std::runtime_error("the data lease is held");
    app->state = std::make_shared<Shell>(recorder, root, false, std::move(**lease));
  }

  void record(const base::Uuid& id) {
    ASSERT_TRUE(app->state->capture.start(id, "en").has_value());
    std::vector<std::int16_t> buffer(9600);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = capture::signal_at(i);
    ASSERT_TRUE(microphone->deliver(std::span<const std::int16_t>(buffer)));
    ASSERT_TRUE(app->state->capture.stop().has_value());
  }
  // The native recording handed to the API's store under its id, as capture_import does.
  void import(const base::Uuid& id) {
    auto record = app->state->capture.get(id);
    ASSERT_TRUE(record && *record);
    auto object = base::json::to_value(**record);
    for (auto key : {"chunk_count", "sample_rate", "channels"}) object.erase(key);
    auto metadata = base::json::from_value<::transcription::RecordingMetadata>(object);
    ASSERT_TRUE(metadata.has_value());
    ASSERT_TRUE(pipeline()->recordings()->import_native(*metadata, app->store.path(id) / "audio.wav", std::nullopt));
  }
  std::shared_ptr<jobs::runtime::Pipeline> pipeline() { return *app->service->pipeline(); }
  // The command as the main page calls it.
  Answer call(const std::string& command, const Json& args = Json::object(), std::string window = "main") {
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops.at(command)(caller, args);
  }
  Answer history_delete() { return call("history_delete"); }

  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<platform::MicrophoneFake> microphone = capture::stereo_microphone();
  std::shared_ptr<context::ContextReaderFake> reader = std::make_shared<context::ContextReaderFake>();
  std::shared_ptr<history::HistoryFake> history = std::make_shared<history::HistoryFake>();
  std::shared_ptr<Application> app;
  // The commands under test; the caller fills them.
  Operations ops;
};

}  // namespace shell
