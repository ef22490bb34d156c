// A sync cycle with nothing to do, the pass the sync loop makes on its timer: one joined account of
// nine settings and 600 dictionary entries, already in step with the loopback Firestore stand-in,
// over the real desktop stores. Each run takes the engine lock, loads the state, runs the cycle
// through the Firestore remote and saves. Prints the requests of one run, then p50 and p95 over
// the runs in milliseconds, and the machine's load.
//   api_account_sync_cycle_bench [runs]   (default 30 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/api/account_sync/desktop/stores.h"
#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/account_sync/sync/engine.h"
#include "apps/api/account_sync/testing/firestore_standin.h"
#include "base/testing/percentile.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"

namespace {

using namespace account_sync;

using base::testing::percentile;

// Wraps one setting as a change for apply_remote. The last field is the origin device id, here a
// new random UUID, so the value arrives as if some other device had written it.
local::RemoteChange setting(wire::SettingKey key, std::string value) {
  return {wire::Data{wire::Setting{key, std::move(value)}}, wire::setting_id(key), base::Uuid::v4()};
}

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all end up as 1 run. The
  // percentiles therefore have at least one sample.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  base::testing::TempDir dir("sync-cycle-bench");
  // Data and state folders lie in the temporary directory and the keychain is a fake, so the bench
  // touches none of the user's own data.
  auto api = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (dir / "data").string()},
                                                     {"QUILLO_STATE_DIR", (dir / "state").string()}}),
                                  base::system_clock(), base::system_clock(), {},
                                  std::make_shared<platform::KeychainFake>());
  auto setup = api->setup();
  auto modes = cleanup::modes::store::ModeService::open(dir / "modes", api->text_models(), api->changes());
  if (!setup || !modes) return fail("the stores did not open");
  transcription::VocabularyDocument doc;
  // Each round adds one hint, one correction and one snippet, so 200 rounds make the 600 entries.
  // Every entry gets its own id, because each one is synced as a separate record.
  for (int i = 0; i < 200; ++i) {
    const auto n = std::to_string(i);
    doc.hints.push_back({base::Uuid::v4(), "Hint " + n, true});
    doc.corrections.push_back({base::Uuid::v4(), "wrong " + n, "right " + n, true});
    doc.snippets.push_back({base::Uuid::v4(), "phrase " + n, "The snippet text number " + n + ".", true});
  }
  auto stores = std::make_shared<desktop::DesktopStores>(*setup, api->vocabulary(), *modes);
  auto service = local::Service::open(dir / "account-sync", stores, std::make_shared<desktop::DesktopCapabilities>(*setup));
  // The || chain runs left to right and stops at the first failure, so the service is only
  // dereferenced once it opened. Two settings are written here. The 609 records expected below
  // include nine, so the other seven come from the stores without being set.
  if (!service || !api->vocabulary()->persist(doc) ||
      !(*service)->apply_remote({setting(wire::SettingKey::theme, "dark"), setting(wire::SettingKey::delivery, "raw")}))
    return fail("the starting data could not be written");
  auto engine = sync::Engine::open(dir / "account-sync" / "accounts", *service, base::system_clock());
  if (!engine) return fail("the engine did not open");

  testing::FirestoreStandIn cloud;
  const sync::AccountRef account{cloud.project_id(), "bench-user"};
  const auto http = firestore::client();
  // Each call builds a new remote over the one HTTP client made above.
  const auto remote = [&] {
    return firestore::Firestore::create(cloud.base_url(), cloud.project_id(), account.uid,
                                        testing::FirestoreStandIn::token(account.uid), http.value_or(nullptr));
  };
  // Answers yes throughout, so no cycle here ends early because the account changed.
  const sync::Still still = [] { return true; };
  {
    // Join with both categories, then one cycle uploads all 609 records.
    auto r = remote();
    auto preview = (*engine)->preview(*r, account, {wire::Category::settings, wire::Category::dictionary},
                                      local::Disposition::restore_and_sync);
    if (!preview) return fail("the join preview failed");
    // confirm accepts only the import_id of a preview made before it, so the order preview,
    // confirm, run is fixed.
    if (!(*engine)->confirm(*r, account, still, preview->preview.import_id, {})) return fail("the join failed");
    auto first = (*engine)->run(account, *r, still);
    // run also succeeds with Ran::skipped, so `first` alone does not prove an upload. The saved
    // state does: 3 * 200 entries + 9 settings = 609 known records.
    if (!first || (*engine)->load(account)->known.size() != 609) return fail("the first cycle did not upload 609 records");
  }

  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  std::vector<std::string> requests;
  for (int run = 0; run < runs; ++run) {
    auto r = remote();
    const std::size_t before = cloud.requests().size();
    // The remote is built before the clock starts and the state is loaded again after it stops, so
    // neither counts towards the measured time.
    const auto t0 = std::chrono::steady_clock::now();
    auto ran = (*engine)->run(account, *r, still);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!ran || (*engine)->load(account)->outbox.size() != 0) return fail("a cycle failed or queued work");
    // Only the first run's requests are listed, from `before` up to the end of the list.
    if (run == 0) {
      const auto all = cloud.requests();
      for (std::size_t i = before; i < all.size(); ++i) requests.push_back(all[i].method + " " + all[i].path);
    }
  }
  double load[3] = {0, 0, 0};
  // getloadavg returns how many samples it filled in, or -1 on failure. The load line is printed
  // only when all three are there.
  const int loads = getloadavg(load, 3);
  std::printf("sync cycle, nothing to do: 9 settings, 600 dictionary entries, %d runs\n", runs);
  std::printf("requests of one cycle: %zu\n", requests.size());
  for (const auto& request : requests) std::printf("  %s\n", request.c_str());
  std::printf("p50 %.1f ms, p95 %.1f ms\n", percentile(ms, 0.5), percentile(ms, 0.95));
  if (loads == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
