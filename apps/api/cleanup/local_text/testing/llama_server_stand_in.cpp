// A stand-in for the packaged text worker `llama-server`, for tests. It takes the worker's command
// line, reads the token from the key file, checks the bearer token on every request, lists the
// alias under GET /v1/models once "loaded", prints the GPU offload line on standard error and
// answers POST /v1/chat/completions with the user message echoed as {"text": ...}.
//
// Its behaviour is set by a file "stand-in.conf" beside the program (the worker's environment is
// cleared, so a file is the one channel a test has), one key=value per line:
//   load_ms=N          the model is listed N ms after start (default 0)
//   never_ready=1      the model is never listed
//   offload=N|none     the offload count printed (default 29 with -ngl above 0, else 0); none: no line
//   die_while_loading=1  exits with status 1 instead of ever listing the model
//   answer_status=N    status of the completion answer (default 200)
//   answer_body=TEXT   the completion answer's whole body
//   answer_bytes=N     the default answer padded to exactly N bytes
//   answer_delay_ms=N  waits before answering a completion
//   impostor=1         does not listen itself; a process that left the group listens on the port,
//                      writes its pid to "impostor.pid" and every request it gets to "impostor.log"
// Every completion request's Authorization header and body are appended to "requests.log".
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <httplib.h>

#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/json/document.h"
#include "base/json/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> read_conf(const std::filesystem::path& file) {
  std::map<std::string, std::string> conf;
  auto text = base::fs::read_file(file);
  if (!text) return conf;
  std::size_t at = 0;
  while (at < text->size()) {
    auto end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    auto line = text->substr(at, end - at);
    at = end + 1;
    auto eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

long number(const std::map<std::string, std::string>& conf, const char* key, long fallback) {
  auto it = conf.find(key);
  return it == conf.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
}

void append(const std::filesystem::path& file, const std::string& text) {
  auto out = base::fs::File::open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out) (void)out->write_all(text);
}

std::string json_text(const base::json::Value& value) {
  std::string out;
  base::json::TextWriter writer(out);
  writer.value(value);
  return out;
}

std::string echo_answer(const std::string& request_body, long pad_to) {
  std::string user;
  if (auto body = base::json::parse_value(request_body); body && body->contains("messages"))
    for (const auto& message : (*body)["messages"])
      if (message.value("role", "") == "user") user = message.value("content", "");
  base::json::Value content = {{"text", user}};
  std::string content_text = json_text(content);
  auto make = [&](const std::string& text) {
    base::json::Value answer = {
        {"choices", base::json::Value::array({{{"index", 0},
                                               {"finish_reason", "stop"},
                                               {"message", {{"role", "assistant"}, {"content", text}}}}})}};
    return json_text(answer);
  };
  std::string out = make(content_text);
  if (pad_to > 0 && static_cast<long>(out.size()) < pad_to) {
    content_text.append(static_cast<std::size_t>(pad_to) - out.size(), ' ');
    out = make(content_text);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-webui") continue;
    if (i + 1 < argc) args[a] = argv[++i];
  }
  const std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
  const auto conf = read_conf(folder / "stand-in.conf");
  const int port = std::atoi(args["--port"].c_str());
  const std::string alias = args["--alias"];
  auto key = base::fs::read_file(args["--api-key-file"]);
  if (!key || port <= 0 || alias.empty() || args["-m"].empty()) {
    std::fprintf(stderr, "stand-in: bad command line\n");
    return 2;
  }
  const std::string expected = "Bearer " + *key;
  const long ngl = std::strtol(args["-ngl"].c_str(), nullptr, 10);
  const auto started = Clock::now();
  const auto load = std::chrono::milliseconds(number(conf, "load_ms", 0));

  if (conf.contains("impostor")) {
    if (pid_t pid = fork(); pid == 0) {
      setsid();  // out of the worker's group, as an unrelated local process would be
      const auto pid_file = folder / "impostor.pid";
      append(pid_file, std::to_string(getpid()));
      httplib::Server server;
      server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        append(folder / "impostor.log", request.method + " " + request.path + " " +
                                            request.get_header_value("Authorization") + "\n" + request.body + "\n");
        response.set_content(R"({"data":[{"id":")" + alias + R"("}]})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      });
      server.listen("127.0.0.1", port);
      _exit(0);
    }
    while (true) pause();
  }

  std::fprintf(stderr, "main: loading model\n");
  std::fflush(stderr);
  if (conf.contains("die_while_loading")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 1;
  }
  bool offload_printed = false;
  auto loaded = [&] {
    if (conf.contains("never_ready") || Clock::now() - started < load) return false;
    // Like the real worker, the offload line comes while the model loads, a probe before the model
    // is listed: the application reads standard error on a thread of its own and must have the
    // chance to see it.
    if (!offload_printed) {
      offload_printed = true;
      auto it = conf.find("offload");
      if (it == conf.end())
        std::fprintf(stderr, "load_tensors: offloaded %d/29 layers to GPU\n", ngl > 0 ? 29 : 0);
      else if (it->second != "none")
        std::fprintf(stderr, "load_tensors: offloaded %s/29 layers to GPU\n", it->second.c_str());
      std::fflush(stderr);
      return false;
    }
    return true;
  };

  httplib::Server server;
  // Listen the way the real worker does, without sharing the port: the library's default would let
  // a second stand-in (another test running at the same time) listen on the same port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/v1/models", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") != expected) {
      response.status = 401;
      return;
    }
    if (!loaded()) {
      response.status = 503;
      response.set_content(R"({"error":{"message":"Loading model"}})", "application/json");
      return;
    }
    response.set_content(R"({"object":"list","data":[{"id":")" + alias + R"(","object":"model"}]})",
                         "application/json");
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
    append(folder / "requests.log",
           request.get_header_value("Authorization") + "\n" + request.body + "\n");
    if (request.get_header_value("Authorization") != expected) {
      response.status = 401;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(number(conf, "answer_delay_ms", 0)));
    response.status = static_cast<int>(number(conf, "answer_status", 200));
    if (auto it = conf.find("answer_body"); it != conf.end())
      response.set_content(it->second, "application/json");
    else
      response.set_content(echo_answer(request.body, number(conf, "answer_bytes", 0)), "application/json");
  });
  if (!server.listen("127.0.0.1", port)) {
    std::fprintf(stderr, "stand-in: cannot listen on %d\n", port);
    return 3;
  }
  return 0;
}
