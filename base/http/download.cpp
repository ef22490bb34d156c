#include "base/http/download.h"

#include <fcntl.h>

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
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return total;
}

class FileSink final : public AnswerSink {
 public:
  FileSink(std::filesystem::path path, std::uint64_t have) : path_(std::move(path)), have_(have) {}

  std::expected<Flow, std::string> begin(const Head& head) override {
    if (head.status == 206) {
      auto range = parse_content_range(head.headers.find("content-range").value_or(""));
      if (!range || range->first != have_)
        return std::unexpected(fmt::format("the server sent a range that does not start at byte {}", have_));
      return open(O_WRONLY | O_APPEND);
    }
    if (head.status == 200) {
      have_ = 0;
      return open(O_WRONLY | O_CREAT | O_TRUNC);
    }
    return Flow::stop;  // not a body to keep; the caller judges the status
  }

  std::expected<Flow, std::string> write(std::string_view bytes) override {
    if (auto done = file_.write_all(bytes); !done.has_value()) return std::unexpected(done.error().describe());
    have_ += bytes.size();
    return Flow::more;
  }

  // Flushes what arrived, whatever ended the transfer, so the next attempt resumes after it.
  std::expected<void, std::string> finish() {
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
    return Flow::more;
  }

  std::filesystem::path path_;
  std::uint64_t have_;
  base::fs::File file_;
};

}  // namespace

Result<Downloaded> download_to_file(const Client& client, Request request, const std::filesystem::path& path,
                                   std::stop_token stop) {
  auto present = base::fs::file_status_if_present(path);
  if (!present.has_value())
    return std::unexpected(Error{ErrorKind::other,
                                 fmt::format("{} {}: the partial download could not be examined: {}", request.method,
                                             safe_url(request.url), present.error().describe()),
                                 std::nullopt});
  std::uint64_t have = *present ? (*present)->size : 0;
  request.range_from = have > 0 ? std::optional<std::uint64_t>(have) : std::nullopt;
  FileSink sink(path, have);
  auto head = client.stream(request, sink, std::move(stop));
  auto finished = sink.finish();
  if (!head.has_value()) return std::unexpected(std::move(head).error());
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
