// Refresh with nothing changed, the check every sync cycle and import starts with: over the real
// desktop stores of one service holding nine projected settings (a theme and a held-back delivery
// setting from the account among them) and 600 dictionary entries. Each run takes the service
// lock, reads the state and refreshes it. Prints p50 and p95 over the runs in microseconds, and
// the machine's load.
//   api_account_sync_local_refresh_bench [runs]   (default 200 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/api/account_sync/desktop/stores.h"
#include "apps/api/account_sync/local/service.h"
#include "base/testing/percentile.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"

namespace {

using namespace account_sync;

using base::testing::percentile;

local::RemoteChange setting(wire::SettingKey key, std::string value) {
  return {wire::Data{wire::Setting{key, std::move(value)}}, wire::setting_id(key), base::Uuid::v4()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  base::testing::TempDir dir("local-refresh-bench");
  auto api = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (dir / "data").string()},
                                                     {"QUILLO_STATE_DIR", (dir / "state").string()}}),
                                  base::system_clock(), base::system_clock(), {},
                                  std::make_shared<platform::KeychainFake>());
  auto setup = api->setup();
  auto modes = cleanup::modes::store::ModeService::open(dir / "modes", api->text_models(), api->changes());
  if (!setup || !modes) {
    std::fprintf(stderr, "the stores did not open\n");
    return 1;
  }
  transcription::VocabularyDocument doc;
  for (int i = 0; i < 200; ++i) {
    const auto n = std::to_string(i);
    doc.hints.push_back({base::Uuid::v4(), "Hint " + n, true});
    doc.corrections.push_back({base::Uuid::v4(), "wrong " + n, "right " + n, true});
    doc.snippets.push_back({base::Uuid::v4(), "phrase " + n, "The snippet text number " + n + ".", true});
  }
  auto stores = std::make_shared<desktop::DesktopStores>(*setup, api->vocabulary(), *modes);
  auto service = local::Service::open(dir / "account-sync", stores, std::make_shared<desktop::DesktopCapabilities>(*setup));
  if (!service || !api->vocabulary()->persist(doc) ||
      !(*service)->apply_remote({setting(wire::SettingKey::theme, "dark"), setting(wire::SettingKey::delivery, "raw")})) {
    std::fprintf(stderr, "the starting data could not be written\n");
    return 1;
  }
  auto projection = (*service)->projection();
  if (!projection || projection->records.size() != 609) {
    std::fprintf(stderr, "expected 609 projected records, got %zu\n", projection ? projection->records.size() : 0);
    return 1;
  }
  const auto revision = projection->local_revision;

  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(runs));
  for (int run = 0; run < runs; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    auto held = (*service)->lock();
    auto state = (*service)->read_state();
    const bool refreshed = state && (*service)->refresh(*held, *state);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (!refreshed || state->local_revision != revision) {
      std::fprintf(stderr, "a refresh failed or moved the revision\n");
      return 1;
    }
  }
  double load[3] = {0, 0, 0};
  const int loads = getloadavg(load, 3);
  std::printf("refresh, nothing changed: 9 settings, 600 dictionary entries, %d runs\n", runs);
  std::printf("p50 %.0f us, p95 %.0f us\n", percentile(us, 0.5), percentile(us, 0.95));
  if (loads == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
