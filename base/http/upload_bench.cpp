// Upload throughput of the client against /usr/bin/curl sending the same file to the same loopback
// stand-in, as a ratio, and the process's peak resident size while the client streams a 200 MB
// body each way. Run by hand: build/base/http_upload_bench [megabytes]
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/http/client.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"
#include "fmt/format.h"

namespace {

using Clock = std::chrono::steady_clock;

long peak_kib() {
  auto status = base::fs::read_file("/proc/self/status");
  if (!status) return -1;
  auto at = status->find("VmHWM:");
  return at == std::string::npos ? -1 : std::strtol(status->c_str() + at + 6, nullptr, 10);
}

// Writing "5" to clear_refs starts the peak over from the current size.
void reset_peak() {
  if (auto file = base::fs::File::open("/proc/self/clear_refs", O_WRONLY)) (void)file->write_all("5");
}

long current_kib() {
  auto status = base::fs::read_file("/proc/self/status");
  if (!status) return -1;
  auto at = status->find("VmRSS:");
  return at == std::string::npos ? -1 : std::strtol(status->c_str() + at + 6, nullptr, 10);
}

class CountingSink final : public base::http::AnswerSink {
 public:
  std::expected<base::http::Flow, std::string> write(std::string_view bytes) override {
    size += bytes.size();
    return base::http::Flow::more;
  }
  std::uint64_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const std::uint64_t size = megabytes * 1024 * 1024;
  base::testing::TempDir dir("http-upload-bench");
  auto path = dir / "body.bin";
  {
    auto file = base::fs::File::create_private(path);
    for (std::uint64_t at = 0; file && at < size; at += 1 << 20)
      (void)file->write_all(base::testing::generated_bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - at))));
  }
  base::testing::HttpServer server;
  server.reply("POST", "/upload", base::testing::make_reply(200, "{}"));
  auto download = base::testing::make_reply(200);
  download.generated_size = size;
  server.reply("GET", "/download", download);
  auto client = base::http::Client::create().value();
  const std::string url = server.base_url() + "/upload";

  auto seconds_of = [](auto&& run) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      auto start = Clock::now();
      if (!run()) return -1.0;
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
  };
  long before = current_kib();
  reset_peak();
  double ours = seconds_of([&] {
    base::http::Request request;
    request.method = "POST";
    request.url = url;
    request.body = base::http::file_body(path).value();
    auto answer = client->send(request);
    if (!answer) std::fprintf(stderr, "%s\n", answer.error().message.c_str());
    return answer.has_value() && answer->status == 200;
  });
  long upload_peak = peak_kib();
  reset_peak();
  CountingSink sink;
  base::http::Request get;
  get.url = server.base_url() + "/download";
  get.max_answer_bytes = size;
  auto fetched = client->stream(get, sink);
  long download_peak = peak_kib();

  std::string command = fmt::format(
      "/usr/bin/curl -sS -o /dev/null -X POST -H 'Expect:' -H 'Content-Type: application/octet-stream' -T '{}' '{}'",
      path.string(), url);
  double theirs = seconds_of([&] { return std::system(command.c_str()) == 0; });

  auto rate = [&](double s) { return static_cast<double>(megabytes) / s; };
  std::printf("upload of %llu MiB to a loopback stand-in (best of 3)\n", static_cast<unsigned long long>(megabytes));
  std::printf("  client:        %.3f s  %.0f MiB/s\n", ours, rate(ours));
  std::printf("  /usr/bin/curl: %.3f s  %.0f MiB/s\n", theirs, rate(theirs));
  std::printf("  throughput ratio client/curl: %.2f\n", theirs / ours);
  std::printf("resident size before: %ld KiB; peak while uploading: %ld KiB; peak while downloading %s: %ld KiB\n",
              before, upload_peak, fetched && sink.size == size ? "(complete)" : "(FAILED)", download_peak);
  std::printf("(the peaks include the in-process stand-in server)\n");
  return ours > 0 && theirs > 0 && fetched ? 0 : 1;
}
