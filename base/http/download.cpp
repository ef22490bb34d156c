/*
 * Streams an HTTP answer into a file and resumes from the bytes already there. download_to_file
 * measures the file, asks for the remainder and hands a FileSink to the client. The sink's begin
 * picks append, replace or stop from the status, write stores each piece, and finish must run
 * before the result is judged. The sink's byte count ties these steps together: it checks where a
 * range starts, enforces the expected size and becomes the reported size.
 */
#include "base/http/download.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>

#include "base/fs/file.h"
#include "base/fs/status.h"
#include "fmt/format.h"

namespace base::http {

namespace {

// "bytes */1000": the total a 416 names.
std::optional<std::uint64_t> unsatisfied_total(std::string_view value) {
  constexpr std::string_view kPrefix = "bytes */";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  std::uint64_t total = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
  // from_chars stops at the first non-digit, so "1000x" is caught by the end check and an
  // overflowing number by ec.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return total;
}

// Absent and malformed lengths both give nullopt, which fits treats as "not announced" and lets
// through.
std::optional<std::uint64_t> announced_length(const Headers& headers) {
  auto value = headers.find("content-length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

class FileSink final : public AnswerSink {
 public:
  FileSink(std::filesystem::path path, std::uint64_t have, const DownloadOptions& options)
      : path_(std::move(path)), have_(have), options_(options) {}

  std::expected<Flow, std::string> begin(const Head& head) override {
    if (head.status == 206) {
      auto range = parse_content_range(head.headers.find("content-range").value_or(""));
      if (!range || range->first != have_)
        return std::unexpected(fmt::format("the server sent a range that does not start at byte {}", have_));
      // With 600 bytes kept and 1000 expected, only a Content-Length of 400 passes.
      if (!fits(have_, head)) return std::unexpected(size_refusal());
      return open(O_WRONLY | O_APPEND);
    }
    if (head.status == 200) {
      // Must precede open, because O_TRUNC would discard the partial file even for an answer that
      // is then refused.
      if (!fits(0, head)) return std::unexpected(size_refusal());
      // Reset before open, which reports this count to on_progress.
      have_ = 0;
      return open(O_WRONLY | O_CREAT | O_TRUNC);
    }
    return Flow::stop;  // not a body to keep; the caller judges the status
  }

  std::expected<Flow, std::string> write(std::string_view bytes) override {
    // With 1000 expected and 990 stored, a 20-byte piece is refused whole and the file stays at
    // 990.
    if (options_.expected_size && have_ + bytes.size() > *options_.expected_size) {
      return std::unexpected(size_refusal());
    }
    if (auto done = file_.write_all(bytes); !done.has_value()) return std::unexpected(done.error().describe());
    have_ += bytes.size();
    if (options_.on_progress) options_.on_progress(have_);
    return Flow::more;
  }

  bool size_refused() const { return size_refused_; }

  // Flushes what arrived, whatever ended the transfer, so the next attempt resumes after it.
  std::expected<void, std::string> finish() {
    // No file was opened when begin stopped or refused the answer, so there is nothing to flush.
    if (!file_) return {};
    if (auto synced = file_.sync(); !synced.has_value()) return std::unexpected(synced.error().describe());
    if (auto closed = file_.close(); !closed.has_value()) return std::unexpected(closed.error().describe());
    return {};
  }

  std::uint64_t have() const { return have_; }

 private:
  std::expected<Flow, std::string> open(int flags) {
    auto file = base::fs::File::open(path_, flags, 0600);
    if (!file.has_value()) return std::unexpected(file.error().describe());
    file_ = std::move(*file);
    if (options_.on_progress) options_.on_progress(have_);
    return Flow::more;
  }

  // Whether an announced length, added to what the file keeps, makes up the expected size.
  bool fits(std::uint64_t kept, const Head& head) const {
    if (!options_.expected_size) return true;
    auto length = announced_length(head.headers);
    return !length || kept + *length == *options_.expected_size;
  }

  // Call only when expected_size is set, since it is dereferenced here. It also records the
  // refusal, which download_to_file reads later to set the error kind.
  std::string size_refusal() {
    size_refused_ = true;
    return fmt::format("the answer does not come to the expected {} bytes", *options_.expected_size);
  }

  std::filesystem::path path_;
  std::uint64_t have_;
  // A reference, so the options must outlive the sink; download_to_file's own parameter does.
  const DownloadOptions& options_;
  bool size_refused_ = false;
  base::fs::File file_;
};

}  // namespace

Result<Downloaded> download_to_file(const Client& client, Request request, const std::filesystem::path& path,
                                   std::stop_token stop, DownloadOptions options) {
  auto present = base::fs::file_status_if_present(path);
  if (!present.has_value())
    return std::unexpected(Error{ErrorKind::other,
                                 fmt::format("{} {}: the partial download could not be examined: {}", request.method,
                                             safe_url(request.url), present.error().describe()),
                                 std::nullopt});
  // A missing file and an empty one both count as 0, and then no range is requested.
  std::uint64_t have = *present ? (*present)->size : 0;
  request.range_from = have > 0 ? std::optional<std::uint64_t>(have) : std::nullopt;
  // The sink judges the size exactly; the cap only keeps a small error page from counting as oversize.
  if (options.expected_size) request.max_answer_bytes = std::max<std::uint64_t>(*options.expected_size, 64 * 1024);
  FileSink sink(path, have, options);
  auto head = client.stream(request, sink, std::move(stop));
  // Runs before the transfer's outcome is checked, so a failed transfer still leaves its bytes
  // flushed. If both fail, the transfer's error is the one returned.
  auto finished = sink.finish();
  if (!head.has_value()) {
    auto error = std::move(head).error();
    if (sink.size_refused()) error.kind = ErrorKind::too_large;
    return std::unexpected(std::move(error));
  }
  if (!finished.has_value())
    return std::unexpected(Error{ErrorKind::other,
                                 fmt::format("{} {}: the answer could not be stored: {}", request.method,
                                             safe_url(request.url), finished.error()),
                                 *head});
  if (head->status == 416 && have > 0 && unsatisfied_total(head->headers.find("content-range").value_or("")) == have)
    return Downloaded{std::move(*head), have};
  return Downloaded{std::move(*head), sink.have()};
}

}  // namespace base::http
