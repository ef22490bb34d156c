// api-call: sends one request through the local API router in process and prints the answer.
//
//   api-call [-H 'name: value']... [--data TEXT | --data-file FILE] METHOD PATH
//
// The router is built with `app` from the current environment (the QUILLO_ variables), exactly as
// the application builds it. Output: the status code, then each answer header as "name: value" in
// the order the answer holds them, an empty line, and the body bytes unchanged; a streamed body is
// written chunk by chunk as it is read, never held whole. Exits 0 whenever an answer was produced
// and its body read to the end, 2 on a usage error, 1 when the data file cannot be read, the body
// fails while being read (after the bytes before the failure; the cause goes to stderr) or the
// output cannot be written.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/app.h"
#include "base/fs/read.h"

namespace {

int usage(std::string_view why) {
  std::cerr << "api-call: " << why << "\n"
            << "usage: api-call [-H 'name: value']... [--data TEXT | --data-file FILE] METHOD PATH\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  http::Request request;
  std::optional<std::string> body;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "-H") {
      const char* header = value();
      if (!header) return usage("-H needs a value");
      std::string_view h = header;
      auto colon = h.find(':');
      if (colon == std::string_view::npos || colon == 0) return usage("a header is written 'name: value'");
      auto v = h.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      request.headers.add(h.substr(0, colon), std::string(v));
    } else if (arg == "--data" || arg == "--data-file") {
      if (body) return usage("give --data or --data-file once");
      const char* v = value();
      if (!v) return usage(std::string(arg) + " needs a value");
      if (arg == "--data") {
        body = v;
      } else {
        auto bytes = base::fs::read_file(v);
        if (!bytes) {
          std::cerr << "api-call: " << bytes.error().describe() << "\n";
          return 1;
        }
        body = std::move(*bytes);
      }
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 2) return usage("give METHOD and PATH");
  request.method = positional[0];
  std::string_view target = positional[1];
  auto q = target.find('?');
  request.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
  request.body = http::buffer_body(body.value_or(""));

  // The configuration is read from the environment once, here, and the service made on it.
  auto clock = base::system_clock();
  auto router = app(api::with_cloud_providers(api::Config::from_environment(), clock, clock), "unused-desktop-web-root");
  http::Response answer = router->handle(request);

  std::string head = std::to_string(answer.status) + "\n";
  for (const auto& [name, value] : answer.headers.items()) head += name + ": " + value + "\n";
  head += "\n";
  std::fwrite(head.data(), 1, head.size(), stdout);
  auto answer_body = http::take_body(answer);
  auto read = http::drain(*answer_body, [](std::string_view data) {
    std::fwrite(data.data(), 1, data.size(), stdout);
  });
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!read) {
    std::cerr << "api-call: the answer's body failed: " << read.error().message << "\n";
    return 1;
  }
  return written ? 0 : 1;
}
