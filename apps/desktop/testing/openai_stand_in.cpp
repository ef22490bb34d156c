// The OpenAI speech service's loopback stand-in as a program of its own, for runs of the real
// application, which reaches it through QUILLO_OPENAI_BASE_URL. Serves on a port the system picks
// and prints "url <base URL>" once it listens. On SIGTERM or SIGINT it prints what it saw and
// exits 0: "requests <n>", then for the last transcription request "model <name>" and
// "audio <bytes>" (the file part's size) and "prompt <text>" (its line breaks as spaces), then one "problem <text>" line per departure from the
// wire format. Usage: openai-stand-in KEY TRANSCRIPT
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "apps/api/providers/cloud/stand_ins.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s KEY TRANSCRIPT\n", argv[0]);
    return 64;
  }
  // Blocked before the server starts its threads, so that they inherit the mask and the signal
  // reaches sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  using providers::cloud::testing::StandIn;
  StandIn stand_in(StandIn::Service::openai, argv[1], argv[2]);
  std::printf("url %s\n", stand_in.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);

  std::printf("requests %zu\n", stand_in.server().requests().size());
  for (const auto& part : stand_in.last_parts()) {
    if (part.name == "model") std::printf("model %s\n", part.value.c_str());
    if (part.name == "file") std::printf("audio %llu\n", static_cast<unsigned long long>(part.size));
    if (part.name == "prompt") {
      std::string line = part.value;  // one line, whatever the prompt holds
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::printf("prompt %s\n", line.c_str());
    }
  }
  for (const auto& problem : stand_in.problems()) std::printf("problem %s\n", problem.c_str());
  std::fflush(stdout);
  return 0;
}
