// The pages' real back end over HTTP, for the browser tests: the embedded pages as the window shell
// serves them (with the shipped content-security policy) and /api/ and /native/ answered in process
// by the API router and the native recording store, through the main window's own relay. A test
// browser reaches it under the shell's local host name over http; that origin is carried to the
// relay as the shell's own, so its checks see what they see in the application. Every other origin
// stays as it came and is refused there.
//
// Behind it: a fresh private data folder, removed on exit, and the loopback stand-ins the API's own
// tests use: the OpenAI, Gemini and xAI speech services (OpenAI keyed with the key its stand-in
// accepts, xAI with one its stand-in rejects, Gemini not keyed), the text services (OpenAI, which
// shares its base with OpenAI's speech stand-in, and OpenRouter, both keyed), and a packaged speech
// runtime holding the stand-in speech worker under the real worker host, with the stand-in
// llama-server as its local text worker and verified weights of the first local text model. The
// local speech models on offer
// are two catalogue rows served by a loopback model host, which holds each model's download at half
// way until a POST to /testing/release/<model id>, so a page can see a download running. Nothing is
// selected or installed: the folder is as a first start leaves it. The text stand-in answers each
// generation in the shape it asks for, made from what it was sent.
//
// The browser cases steer and read the text stand-in under /adaptor/text/, a path the shell never
// serves:
//   GET  generations      what each generation sent: [{"service": ..., "input": <its user message>}]
//   POST hold             every generation waits until "release"
//   POST release
//   POST refuse/<service> the service's next generation is refused with 400
//   POST answer/<service> the service's next generation gets the request's body as its model text
//
// Listens on 127.0.0.1 at a port the system picks and prints "data-dir <folder>" (the service's
// data folder, where a case may place a file as an older build left it), "port <n>" once it
// serves, then "openai-key <key>". Ends on SIGTERM, SIGINT or when its standard input closes (the
// test runner went away). Usage: page-adaptor
#include <poll.h>
#include <strings.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "apps/api/app.h"
#include "apps/api/cleanup/local_text/catalog.h"
#include "apps/api/cleanup/local_text/store.h"
#include "apps/api/cleanup/local_text/testing/local_text_fixture.h"
#include "apps/api/cleanup/testing/text_services.h"
#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/local_stt/managed/model_host_fake.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "apps/api/providers/cloud/stand_ins.h"
#include "apps/api/service.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/ipc/relay.h"
#include "apps/desktop/pages/assets.h"
#include "apps/desktop/pages/origin.h"
#include "apps/desktop/storage/store.h"
#include "base/clock.h"
#include "base/json/writer.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"
#include "platform/microphone_fake.h"

namespace {

using base::testing::HttpServer;
using base::testing::ReceivedRequest;
using base::testing::Reply;
using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

constexpr const char* kOpenAiKey = "sk-page-adaptor";
// The http form of the shell's origin, under which the test browser loads the pages.
constexpr std::string_view kBrowserOrigin = "http://pellwick.localhost";
// Request bodies kept whole; a larger one is refused rather than passed on cut short.
constexpr std::size_t kBodyLimit = 64u << 20;

Reply plain(int status, std::string text) {
  Reply reply = base::testing::make_reply(status, std::move(text));
  reply.content_type = "text/plain; charset=utf-8";
  return reply;
}

// The shell's answer as an HTTP reply; a streamed body is read whole (the pages' test requests are
// small).
Reply to_reply(SchemeResponse response) {
  Reply reply = base::testing::make_reply(response.status);
  reply.content_type.clear();
  for (auto& [name, value] : response.headers) {
    if (name.size() == 12 && strncasecmp(name.c_str(), "content-type", 12) == 0)
      reply.content_type = value;
    else
      reply.headers.emplace_back(name, value);
  }
  if (response.stream) {
    auto body = platform::shell::read_all(*response.stream);
    if (!body) return plain(502, "The answer broke off: " + body.error());
    reply.body = std::move(*body);
  } else {
    reply.body = std::move(response.body);
  }
  return reply;
}

class Adaptor {
 public:
  Adaptor()
      : folder_("page-adaptor"),
        openai_(Service::openai, kOpenAiKey, "The stand-in heard this."),
        gemini_(Service::gemini, "gemini-page-adaptor", "Gemini heard this."),
        xai_(Service::xai, "xai-page-adaptor", "xAI heard this."),
        server_(base::testing::ServerOptions{false, kBodyLimit}) {
    const auto root = folder_.path();
    runtime_.root = root / "Resources";
    runtime_.prepare(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH, false);
    // The packaged runtime's own folder holds a build too, as an installed one does.
    local_stt::testing::SpeechRuntimeFolder::install_build(runtime_.gpu_dir(), SPEECH_WORKER_STANDIN_PATH,
                                                           WORKER_HOST_PATH, false);

    auto config = api::Config::from({{"OPENAI_API_KEY", kOpenAiKey},
                                     {"XAI_API_KEY", "not-the-xai-key"},
                                     {"OPENROUTER_API_KEY", "or-page-adaptor"},
                                     {"QUILLO_OPENAI_BASE_URL", openai_.base_url()},
                                     {"QUILLO_GEMINI_BASE_URL", gemini_.base_url()},
                                     {"QUILLO_XAI_BASE_URL", xai_.base_url()},
                                     {"QUILLO_OPENROUTER_BASE_URL", text_.bases().openrouter}});
    // The folders the application gives its service.
    desktop_settings::Layout layout;
    layout.data_dir = root / "Data";
    layout.state_dir = root / "State";
    layout.models_dir = root / "Models";
    layout.runtime_dir = runtime_.gpu_dir();  // the runtime folder; its CPU build below it
    layout.ffmpeg_path = runtime_.root / "ffmpeg";
    layout.packaged = true;
    // A local text model ready to run: the stand-in llama-server as the packaged CPU worker beside
    // the speech runtime, and verified weights of the catalogue's first text model.
    const auto text_folders = cleanup::local_text::Folders::of(layout);
    cleanup::local_text::testing::LocalTextFixture::install_worker_into(*text_folders.runtime_dir / "cpu", false);
    cleanup::local_text::testing::LocalTextFixture::install_weights_into(
        text_folders.models_dir, text_folders.state_dir, cleanup::local_text::catalog().front().id);
    config.layout = std::move(layout);
    config.vocabulary_path = root / "Data" / "vocabulary.json";
    config.local_models = offered_models();

    auto clock = base::system_clock();
    service_ = api::with_cloud_providers(std::move(config), clock, clock, std::make_shared<platform::KeychainFake>());
    auto store = storage::Store::open(root / "Data" / "native-recordings", clock);
    if (!store) throw std::runtime_error(store.error());
    capture::Environment env;
    env.microphone = std::make_shared<platform::MicrophoneFake>();
    env.clock = clock;
    relay_ = std::make_unique<shell::RelayContext>(
        shell::RelayContext{app(service_, "unused-desktop-web-root"), capture::Capture(*store, env), *store});

    // OpenAI's text requests reach the base its speech stand-in serves; the text stand-in answers them.
    text_.answer_in_kind();
    openai_.server().on("POST", "/v1/responses", [this](const ReceivedRequest& request) {
      return text_.generate(transcription::ProviderId::openai, request);
    });

    server_.otherwise([this](const ReceivedRequest& request) { return answer(request); });
  }

  int port() const { return server_.port(); }
  std::filesystem::path data_dir() const { return folder_.path() / "Data"; }

 private:
  using Service = providers::cloud::testing::StandIn::Service;

  // An English-only and a Hebrew-capable catalogue row, with this host's address, size and digest.
  std::vector<local_stt::catalog::ModelSpec> offered_models() {
    std::vector<local_stt::catalog::ModelSpec> rows;
    for (const auto& [id, size] : {std::pair{"whisper-tiny-en-q5-1", 3'000'000}, std::pair{"whisper-tiny-q5-1", 4'000'000}}) {
      local_stt::managed::testing::HostedFile file(size);
      file.stall = std::make_shared<base::testing::Stall>();
      file.stall_after_bytes = size / 2;
      server_.on("POST", std::string("/testing/release/") + id, [stall = file.stall](const ReceivedRequest&) {
        stall->release();
        return plain(200, "released");
      });
      const std::string name = std::string(id) + ".bin";
      model_host_.serve(name, file);
      const auto hosted = model_host_.row(id, name, size);
      for (auto row : desktop_settings::catalog::model_specs())
        if (row.id == id) {
          row.source_url = hosted.source_url;
          row.bytes = hosted.bytes;
          row.sha256 = hosted.sha256;
          rows.push_back(std::move(row));
        }
    }
    return rows;
  }

  Reply answer(const ReceivedRequest& request) {
    if (request.path.starts_with(kTextControl)) return steer_text(request, request.path.substr(kTextControl.size()));
    const std::string address = std::string(context::kOrigin) + request.target;
    SchemeResponse prepared = shell::assets::serve(address);
    const std::string path = shell::url_path(address);
    if (!(path.starts_with("/api/") || path.starts_with("/native/"))) return to_reply(std::move(prepared));
    if (request.body_size > request.body.size()) return plain(413, "The request body is too large for the adaptor.");

    SchemeRequest scheme;
    scheme.label = "main";
    scheme.method = request.method;
    scheme.uri = address;
    for (const auto& [name, value] : request.headers) {
      const bool origin = name.size() == 6 && strncasecmp(name.c_str(), "origin", 6) == 0;
      scheme.headers.emplace_back(name, origin && value == kBrowserOrigin ? std::string(context::kOrigin) : value);
    }
    if (request.body_size > 0) scheme.body = platform::shell::bytes_stream(request.body);
    shell::relay(*relay_, scheme, prepared);
    return to_reply(std::move(prepared));
  }

  static constexpr std::string_view kTextControl = "/adaptor/text/";

  Reply steer_text(const ReceivedRequest& request, std::string_view what) {
    const std::string_view method = request.method;
    using transcription::ProviderId;
    const auto& names = base::json::Enum<ProviderId>::names;
    if (method == "GET" && what == "generations") {
      auto list = base::json::Value::array();
      for (const auto& g : text_.generations())
        list.push_back({{"service", names[static_cast<std::size_t>(g.provider)]}, {"input", g.input}});
      Reply reply = base::testing::make_reply(200, base::json::dump(list));
      reply.content_type = "application/json";
      return reply;
    }
    if (method != "POST") return plain(405, "Only GET generations and POST steps.");
    std::lock_guard g(held_mutex_);
    if (what == "hold") {
      held_ = text_.hold();
      return plain(200, "held");
    }
    if (what == "release") {
      if (held_) held_->release();
      held_.reset();
      return plain(200, "released");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto provider = static_cast<ProviderId>(i);
      if (what == "refuse/" + std::string(names[i])) {
        auto refusal = base::testing::make_reply(400, R"({"error":{"message":"The stand-in refuses this request."}})");
        refusal.content_type = "application/json";
        text_.queue(provider, std::move(refusal));
        return plain(200, "refusing");
      }
      if (what == "answer/" + std::string(names[i])) {
        text_.queue(provider, cleanup::testing::TextServices::success(provider, request.body));
        return plain(200, "answering");
      }
    }
    return plain(404, "No such step of the text stand-in.");
  }

  base::testing::TempDir folder_;
  providers::cloud::testing::StandIn openai_;
  providers::cloud::testing::StandIn gemini_;
  providers::cloud::testing::StandIn xai_;
  local_stt::managed::testing::ModelHost model_host_;
  cleanup::testing::TextServices text_;
  local_stt::testing::SpeechRuntimeFolder runtime_;
  std::shared_ptr<api::Service> service_;
  std::unique_ptr<shell::RelayContext> relay_;
  std::mutex held_mutex_;
  std::shared_ptr<base::testing::Stall> held_;
  // Last, so that it stops serving before anything its handler reaches goes.
  HttpServer server_;
};

}  // namespace

int main() {
  // Blocked before any server starts its threads, so that they inherit the mask and the signals
  // reach the descriptor below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }

  auto adaptor = std::make_unique<Adaptor>();
  std::printf("data-dir %s\nport %d\nopenai-key %s\n", adaptor->data_dir().c_str(), adaptor->port(), kOpenAiKey);
  std::fflush(stdout);

  pollfd watched[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      char discard[256];
      if (read(STDIN_FILENO, discard, sizeof discard) <= 0) break;
    }
  }
  adaptor.reset();
  close(signals);
  return 0;
}
