/*
 * Takes an upload of options and audio, has the local provider recognise it on a pool thread, and
 * answers polls for the result. An upload first takes the single slot, then writes the audio to a
 * private folder, stores a pending record and posts the task; slot and folder travel with the task
 * and go once the outcome is stored. Uploads, polls, the task and `pause` meet in the one record,
 * which is read and written under `mutex_`. The slot is what keeps two recognitions, or a
 * recognition and a history deletion, apart.
 */
#include "apps/api/preview_routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/recordings/multipart.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/json/codec.h"
#include "base/json/writer.h"

namespace api::preview {

// The JSON of the `request` part.
struct Request {
  base::Uuid recording_id;
  transcription::TranscriptionOptions options;
};

}  // namespace api::preview

template <>
struct base::json::Record<api::preview::Request> {
  using T = api::preview::Request;
  static constexpr std::string_view name = "PreviewRequest";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("recording_id", &T::recording_id), field("options", &T::options));
};

namespace api::preview {
namespace {

using ::http::Response;
using transcription::ApiError;

// Deletes the preview folder when dropped, whatever happened; failures are ignored.
class Temporary {
 public:
  explicit Temporary(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Temporary(Temporary&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!dir_.empty()) (void)base::fs::remove_tree(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

Response empty(int status) { return Response(status, {}, {}); }

Response id_answer(int status, const base::Uuid& id) {
  base::json::Value body = base::json::Value::object();
  body["id"] = id.to_string();
  return ::http::json_answer(status, base::json::dump(body));
}

// Strictly greater: a record exactly 600 s old is still served.
bool expired(const Task& task, base::Clock::Instant now) { return now - task.started > kRecordLifetime; }

}  // namespace

struct Access {
  static Response status(State& state, std::string_view id_text) {
    auto id = base::Uuid::parse(id_text);
    if (!id) return ::http::plain_text(400, "Invalid preview id.");
    std::lock_guard g(state.mutex_);
    // Expiry happens only when someone polls, and applies to a pending record too. A recognition
    // still running after that finds no record, and its text is dropped.
    if (state.task_ && expired(*state.task_, state.clock_->now())) state.task_.reset();
    if (!state.task_ || state.task_->id != *id) return empty(404);
    const auto& outcome = state.task_->outcome;
    if (std::holds_alternative<Pending>(outcome)) return id_answer(202, *id);
    if (const auto* text = std::get_if<std::string>(&outcome)) {
      // Keys in ascending order, which is also the order the answer promises.
      base::json::Value body = base::json::Value::object();
      body["provisional"] = true;
      body["text"] = *text;
      return ::http::json_answer(200, base::json::dump(body));
    }
    return ::http::response_error(std::get<ApiError>(outcome));
  }

  static Response start(State& state, ::http::Request& request,
                        const std::function<transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>>()>& source) {
    auto boundary = recordings::multipart::boundary_of(request.headers.get("content-type"));
    if (!boundary) return ::http::plain_text(400, "Invalid `boundary` for `multipart/form-data` request");
    auto pipeline = source();
    if (!pipeline) return ::http::response_error(pipeline.error());
    // Taken before the body is read, so a second client is refused without its upload being parsed
    // or stored. Each early return below drops the permit and frees the slot.
    auto permit = base::sync::Permit::try_take(state.slot_);
    if (!permit) return empty(429);

    recordings::multipart::Reader reader(*request.body, std::move(*boundary));
    auto first = reader.next_part(::http::kNoDeadline);
    if (!first || !*first || **first != "request") return ::http::invalid("Expected preview request then audio.");
    std::string text;
    for (;;) {
      // Asks for up to one byte past the limit, to tell a full part from an oversized one: after
      // 16,384 bytes it asks for 1 more, and an empty piece means the part ended exactly at the
      // limit.
      auto piece = reader.read(kMaxRequestBytes + 1 - text.size(), ::http::kNoDeadline);
      if (!piece) return ::http::invalid("Preview options exceed 16 KiB.");
      if (piece->empty()) break;
      text += *piece;
      if (text.size() > kMaxRequestBytes) return ::http::invalid("Preview options exceed 16 KiB.");
    }
    auto parsed = base::json::read<Request>(text);
    if (!parsed) return ::http::invalid("Invalid preview options.");
    if (parsed->options.selection.provider != transcription::ProviderId::local)
      return ::http::invalid("Live precomputation supports local models only.");
    auto unfinished = (*pipeline)->jobs()->recoverable();
    if (!unfinished) return ::http::response_error(unfinished.error());
    if (!unfinished->empty()) return empty(409);
    std::shared_ptr<providers::TranscriptionProvider> local;
    for (const auto& provider : (*pipeline)->providers())
      if (provider->info().provider == transcription::ProviderId::local) {
        local = provider;
        break;
      }
    if (!local) return ::http::invalid("Local provider unavailable.");

    // Owned before it is created, so a failure in a step below still removes whatever was written.
    // Its name is a separate random id, not the preview id the client gets.
    Temporary folder((*pipeline)->previews_dir() / base::Uuid::v4().to_string());
    if (auto made = private_files::private_dir(folder.dir()); !made) return ::http::response_error(made.error());
    const auto audio_path = folder.dir() / "audio.wav";
    auto file = base::fs::File::create_private(audio_path);
    if (!file) return ::http::invalid("Preview storage unavailable.");
    auto second = reader.next_part(::http::kNoDeadline);
    if (!second || !*second || **second != "audio") return ::http::invalid("Expected preview audio.");
    std::uint64_t written = 0;
    for (;;) {
      auto piece = reader.read(65'536, ::http::kNoDeadline);
      // Checked before the write, so the file never grows past 64 MiB; exactly 67,108,864 bytes
      // still pass.
      if (!piece || written + piece->size() > kMaxAudioBytes)
        return ::http::invalid("Preview audio is incomplete or exceeds 64 MiB. Final capture is unaffected.");
      if (piece->empty()) break;
      if (!file->write_all(*piece)) return ::http::invalid("Preview storage unavailable.");
      written += piece->size();
    }
    if (!file->sync() || !file->close()) return ::http::invalid("Preview storage unavailable.");

    transcription::SavedAudio audio;
    audio.metadata.id = parsed->recording_id;
    audio.metadata.mime_type = "audio/wav";
    audio.metadata.byte_length = written;
    audio.metadata.input_language = parsed->options.input_language;
    audio.metadata.capture_state = transcription::CaptureState::complete;
    audio.path = audio_path;

    const auto id = base::Uuid::v4();
    {
      // Stored before the post: a quick recognition would otherwise find no record for its
      // outcome, and the pending one written afterwards would never be completed. Up to here a
      // failed upload leaves the previous preview's record in place.
      std::lock_guard g(state.mutex_);
      state.task_ = Task{id, state.clock_->now(), Pending{}};
    }
    // The task owns the folder and the slot until the recognition's outcome is stored.
    auto task = [&state, local, audio = std::move(audio), options = std::move(parsed->options), id,
                 folder = std::make_shared<Temporary>(std::move(folder)),
                 permit = std::make_shared<base::sync::Permit>(std::move(*permit))](std::stop_token stop) mutable {
      auto result = local->preview(audio, options, stop);
      // A result that is not a string becomes empty text, which a poll sees as a 200 with no words
      // rather than an error.
      Outcome outcome;
      if (!result)
        outcome = result.error();
      else if (result->is_string())
        outcome = result->get<std::string>();
      else
        outcome = std::string();
      {
        std::lock_guard g(state.mutex_);
        if (state.task_ && state.task_->id == id) state.task_->outcome = std::move(outcome);
      }
      // The order matters: outcome, folder, slot. Freeing the slot last means that the next upload
      // cannot replace the record early, and `pause` cannot succeed before the folder's removal
      // has been tried.
      folder.reset();
      permit.reset();
    };
    if (!state.pool_.post(std::move(task))) {
      std::lock_guard g(state.mutex_);
      state.task_->outcome = transcription::failure(transcription::ErrorCode::interrupted,
                                                    "The service is shutting down.", transcription::Retry::no);
    }
    // Also the answer when the pool refused the task; the client then learns of the shutdown from
    // its next poll.
    return id_answer(202, id);
  }
};

transcription::Result<base::sync::Permit> State::pause() {
  auto permit = base::sync::Permit::try_take(slot_);
  if (!permit)
    return std::unexpected(transcription::failure(transcription::ErrorCode::idempotency_conflict,
                                                  "Wait for local preview inference to finish before deleting history.",
                                                  transcription::Retry::yes));
  // With the slot in hand no recognition is running, so none can store an outcome after the reset.
  std::lock_guard g(mutex_);
  task_.reset();
  return std::move(*permit);
}

::http::Router routes(std::shared_ptr<State> state,
                      std::function<transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>>()> pipeline) {
  ::http::Router router;
  router.route("POST", "/api/v1/transcriptions/preview", [state, pipeline](::http::Request& request) {
    return Access::start(*state, request, pipeline);
  });
  router.route("GET", "/api/v1/transcriptions/preview/{id}",
               [state](::http::Request& request) { return Access::status(*state, request.param("id")); });
  // Leaves 32,768 bytes beyond the audio limit: up to 16,384 for the options, the rest for
  // boundaries and part headers. An upload slightly over the audio limit can thus still reach
  // `start` and get its message.
  router.body_limit(kRouteBodyLimit);
  return router;
}

}  // namespace api::preview
