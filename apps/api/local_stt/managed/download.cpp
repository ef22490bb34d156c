// Weights downloads: the operations of ManagedRuntime that start and cancel them, and the transfer
// itself on the shared download routine of base/http.
#include "apps/api/local_stt/managed/download.h"

#include "apps/api/local_stt/managed/errors.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "base/fs/entry.h"
#include "base/fs/status.h"
#include "base/http/download.h"
#include "base/log/log.h"
#include "base/result.h"
#include "fmt/format.h"

namespace local_stt::managed {

using transcription::Result;

namespace {

constexpr int kMaxRedirects = 4;

// Folds only A to Z, whatever the locale: "HTTPS" equals "https", while bytes outside ASCII must
// match exactly.
bool same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Renames the complete partial file to the weights name; the folder is not flushed, since the
// verification that follows reads the file anyway and a lost rename only costs a re-download.
std::optional<std::string> promote_partial(const ManagedRuntime& runtime, const catalog::ModelSpec& model) {
  // Both names lie in the models folder, so no bytes are copied. If the rename fails, the complete
  // partial file stays for the next attempt.
  if (auto moved = base::fs::rename_file(runtime.partial_path(model), runtime.weights_path(model));
      !moved.has_value()) {
    base::fs::log_cause("placing downloaded local model weights", moved.error());
    return "storage_failed";
  }
  return std::nullopt;
}

// The failure code of a transfer, or nothing when the weights file is in place.
std::optional<std::string> fetch(ManagedRuntime& runtime, Downloads& downloads, const catalog::ModelSpec& model,
                                 std::stop_token cancel, std::atomic<std::uint64_t>& progress,
                                 std::chrono::milliseconds stall) {
  const auto partial = runtime.partial_path(model);
  // Not passed to the transfer; kept to judge whether the answer's status fits what was already on
  // disk.
  const std::uint64_t offset = runtime.resumable_bytes(model).value_or(0);
  // A file longer than the model cannot be its beginning. For a model of 1000 bytes, 1200 on disk
  // are deleted and the next attempt starts at 0, while exactly 1000 go on to the 416 case below.
  if (offset > model.bytes) {
    (void)base::fs::remove_file(partial);
    return "partial_file_invalid";
  }
  if (!acceptable_source(model.source_url)) return "source_invalid";
  auto client = downloads.client();
  if (!client) return "source_unreachable";

  base::http::Request request;
  request.url = model.source_url;
  request.follow_redirects = true;
  request.https_redirects_only = kMaxRedirects;
  // Large weights on a slow line may take any length of time, so the stall timeout ends a dead
  // transfer, not an overall deadline.
  request.total_timeout = std::chrono::milliseconds::zero();
  request.stall_timeout = stall;
  base::http::DownloadOptions options;
  options.expected_size = model.bytes;
  // Relaxed order is enough, because the number is only displayed and guards no other data.
  options.on_progress = [&progress](std::uint64_t n) { progress.store(n, std::memory_order_relaxed); };
  auto done = base::http::download_to_file(*client, std::move(request), partial, cancel, options);

  if (!done.has_value()) {
    const auto& error = done.error();
    base::log::warning(fmt::format("local model download of {} ended: {}", model.id, error.message));
    // Whether a response head arrived separates a source that was never reached from a transfer
    // that broke off midway.
    const auto& head = error.head;
    switch (error.kind) {
      case base::http::ErrorKind::cancelled:
        return "download_canceled";
      case base::http::ErrorKind::too_large:
        // A refusal by Content-Length wrote nothing and keeps the partial file for a later resume;
        // a body that ran past the size may be anything, so it goes.
        if (!head || !head->headers.find("content-length")) {
          (void)base::fs::remove_file(partial);
          // The counted bytes were just deleted, so the live figure must not go on showing them.
          progress.store(0, std::memory_order_relaxed);
        }
        return "size_mismatch";
      case base::http::ErrorKind::timeout:
        return head ? "download_stalled" : "source_unreachable";
      case base::http::ErrorKind::connection:
        return head ? "download_interrupted" : "source_unreachable";
      case base::http::ErrorKind::other:
        if (!head) return "source_unreachable";
        // A body the file refused to take is a storage failure; anything else about the answer
        // (a redirect not followed, a range that starts elsewhere) is the source's.
        if (head->status == 200) return "storage_failed";
        if (head->status == 206 && offset > 0) {
          // A range starting where the partial file ends means the source answered correctly, so
          // the fault lies in writing. With offset 400, "bytes 400-999/1000" gives storage_failed
          // and "bytes 0-999/1000" gives source_rejected.
          auto range = base::http::parse_content_range(head->headers.find("content-range").value_or(""));
          return range && range->first == offset ? "storage_failed" : "source_rejected";
        }
        return "source_rejected";
    }
    return "download_interrupted";
  }
  const int status = done->head.status;
  // Asking for bytes past the end of a complete file earns a 416. With 1000 of 1000 bytes on disk
  // nothing is left to fetch, so the file is promoted.
  if (status == 416 && offset == model.bytes) return promote_partial(runtime, model);
  // A 200 is fine even when resuming, since it carries the whole file. A 206 makes sense only if
  // there was something to resume.
  if (status != 200 && !(status == 206 && offset > 0)) return "source_rejected";
  // A short file keeps its partial name, so a later download can continue it.
  if (done->size != model.bytes) return "download_incomplete";
  return promote_partial(runtime, model);
}

}  // namespace

bool acceptable_source(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  auto scheme = url.substr(0, scheme_end);
  auto rest = url.substr(scheme_end + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view port;
  // An IPv6 address contains colons itself, so its end is the bracket. The brackets stay in
  // `host`, which is why the comparison below is with "[::1]".
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    port = after.empty() ? after : after.substr(1);
  } else {
    // Splits at the first colon; a second one ends up in `port` and fails the digit check.
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  }
  if (host.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  // The cast matters where char is signed: bytes above 127 would be negative and count as control
  // characters.
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return false;
  if (same_ascii(scheme, "https")) return true;
  return same_ascii(scheme, "http") && (host == "127.0.0.1" || same_ascii(host, "localhost") || host == "[::1]");
}

Downloads::Downloads() : pool_(4, "local model download") {}

// Asks the listed transfers to stop, so that teardown need not wait for whole downloads.
Downloads::~Downloads() {
  std::lock_guard lock(mutex_);
  for (auto& [id, running] : running_) running.cancel.request_stop();
}

bool Downloads::add(const std::string& id, Running running) {
  std::lock_guard lock(mutex_);
  // emplace does not replace: an id already listed keeps its stop source and counter, and the
  // answer is false.
  return running_.emplace(id, std::move(running)).second;
}

void Downloads::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto it = running_.find(id); it != running_.end()) running_.erase(it);
}

// Only signals. The transfer's own task notices the request, leaves the list and records the
// outcome; an id that is not listed is ignored.
void Downloads::cancel(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto it = running_.find(id); it != running_.end()) it->second.cancel.request_stop();
}

std::optional<std::uint64_t> Downloads::progress(std::string_view id) const {
  std::lock_guard lock(mutex_);
  // The mutex guards the map, not the number, which the transfer updates without it.
  if (auto it = running_.find(id); it != running_.end()) return it->second.progress->load(std::memory_order_relaxed);
  return std::nullopt;
}

bool Downloads::running(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return running_.contains(id);
}

// Made on first use and then shared by the downloads. A failed creation leaves client_ empty, so
// the next call tries again.
std::shared_ptr<base::http::Client> Downloads::client() {
  std::lock_guard lock(mutex_);
  if (!client_) {
    base::http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(20);
    auto made = base::http::Client::create(options);
    if (made.has_value()) client_ = std::move(*made);
  }
  return client_;
}

bool Downloads::post(base::runtime::ThreadPool::Task task) {
  {
    std::lock_guard lock(mutex_);
    // Counted before queueing, so a wait_idle that follows post cannot miss a task that has not
    // begun.
    ++tasks_;
  }
  auto finish = [this] {
    {
      std::lock_guard lock(mutex_);
      --tasks_;
    }
    idle_.notify_all();
  };
  bool posted = pool_.post([task = std::move(task), finish](std::stop_token stop) mutable {
    task(stop);
    finish();
  });
  // A refused task never runs, so its count is taken back here; otherwise wait_idle would wait for
  // ever.
  if (!posted) finish();
  return posted;
}

void Downloads::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return tasks_ == 0; });
}

bool placeholder_source(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  auto authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Drops the port at the last colon: "models.invalid:443" becomes "models.invalid", whose last 8
  // characters match. The leading dot keeps "notinvalid" from matching.
  auto host = authority.substr(0, authority.rfind(':') == std::string_view::npos ? authority.size()
                                                                                 : authority.rfind(':'));
  constexpr std::string_view kReserved = ".invalid";
  return host.size() >= kReserved.size() && same_ascii(host.substr(host.size() - kReserved.size()), kReserved);
}

Result<void> ManagedRuntime::download(std::string_view id) {
  const auto* model = catalogue_entry(id);
  if (model == nullptr) return std::unexpected(unknown_model());
  if (installed(id).has_value()) return {};
  // A catalogue still naming the reserved placeholder host (a build without the real model data)
  // is said at once, not found out by a name lookup that cannot succeed.
  if (placeholder_source(model->source_url))
    return std::unexpected(transcription::failure(transcription::ErrorCode::not_implemented,
                                                  std::string(kCatalogueNotConfigured), transcription::Retry::no));
  if (auto status = base::fs::file_status(weights_path(*model));
      status.has_value() && status->type == base::fs::FileType::regular)
    return verify(id);

  // Shared, so several models can download side by side while a model change is kept out.
  std::shared_lock guard(maintenance_lock_, std::try_to_lock);
  if (!guard.owns_lock()) return std::unexpected(execution::busy());

  // Copies of `running` share one stop state and one counter, so the listed entry and the task act
  // on the same transfer.
  Downloads::Running running{std::stop_source(), std::make_shared<std::atomic<std::uint64_t>>(0)};
  {
    std::lock_guard lock(state_lock_);
    // Tested and registered under one hold of the state lock, so two simultaneous calls cannot
    // both start the same model.
    if (auto it = inner_.transient.find(id); it != inner_.transient.end() &&
                                             (std::holds_alternative<weights::Downloading>(it->second) ||
                                              std::holds_alternative<weights::Verifying>(it->second)))
      return {};
    const std::uint64_t offset = resumable_bytes(*model).value_or(0);
    // A resumed download shows its earlier bytes from the start, say 400 of 1000, instead of 0.
    running.progress->store(offset);
    // Listed before the state says Downloading, so weights() can find the live counter. This fixes
    // the lock order: the state lock first, then the mutex of Downloads, whose methods never take
    // the state lock.
    downloads_->add(model->id, running);
    inner_.transient.insert_or_assign(model->id, weights::Downloading{offset, model->bytes});
  }
  changed_.notify();

  const auto stall = downloads_->stall();
  // `model` points into the const catalogue and stays valid as long as the runtime. The shared
  // hold moves into the task and so covers both transfer and verification.
  const bool posted = downloads_->post([this, model, guard = std::move(guard), running, stall](std::stop_token) mutable {
    auto code = fetch(*this, *downloads_, *model, running.cancel.get_token(), *running.progress, stall);
    // From here a cancel finds nothing to stop, so it cannot reach into the verification.
    downloads_->remove(model->id);
    if (!code.has_value()) {
      set_transient(model->id, weights::Verifying{model->bytes});
      verify_file(*model, "download");
    } else {
      // The size is read afresh, because fetch may have deleted the partial file.
      fail(*model, std::move(*code), resumable_bytes(*model));
    }
    // Released by hand, after the outcome is stored but before post counts the task as finished;
    // otherwise a caller back from wait_downloads could still find the lock busy.
    guard.unlock();
  });
  if (!posted) downloads_->remove(model->id);  // only while the runtime is being destroyed
  return {};
}

Result<void> ManagedRuntime::cancel_download(std::string_view id) {
  if (catalogue_entry(id) == nullptr) return std::unexpected(unknown_model());
  // Returns without waiting for the transfer to end, and succeeds even when none is running.
  downloads_->cancel(id);
  return {};
}

void ManagedRuntime::wait_downloads() { downloads_->wait_idle(); }

}  // namespace local_stt::managed
