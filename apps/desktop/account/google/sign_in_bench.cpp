// One whole browser sign-in over loopback, repeated: the listener bound, the stand-in browser sent
// through the stand-in authorization page to the callback, the code exchanged and the identity
// signed in. Prints the median and the 95th percentile in milliseconds, with the machine's load.
// Usage: account_sign_in_bench [runs] (default 50).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/account/google/listener.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/runtime/thread_pool.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  oauth_stand_in::IdentityStandIn stand_in;
  stand_in.set_now(account::google::now_seconds(*base::system_clock()));
  const auto base = stand_in.base_url();
  account::google::Client client(
      account::google::Config{stand_in.options().project_id, stand_in.options().api_key,
                              stand_in.options().client_id, stand_in.options().client_secret},
      account::google::Endpoints{base, base, base, base}, account::google::Http::create(), base::system_clock());
  account::google::ListenerOptions options;
  options.blocking = std::make_shared<base::runtime::ThreadPool>(2, "opener");
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = account::google::run_attempt(client, oauth_stand_in::follow, {}, options);
    const auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::fprintf(stderr, "sign-in %d failed: %s\n", i, std::string(account::error_word(result.error())).c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf("loopback sign-in, %d runs: p50 %.2f ms, p95 %.2f ms (load %s)\n", runs, at(0.5), at(0.95), load.c_str());
  return 0;
}
