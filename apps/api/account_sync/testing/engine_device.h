// The device the engine's tests run: an engine over stores held in memory and the in-memory remote.
#pragma once

#include <functional>
#include <string>

#include "apps/api/account_sync/portable/capabilities_fake.h"
#include "apps/api/account_sync/portable/stores_fake.h"
#include "apps/api/account_sync/sync/engine.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace account_sync::sync {

using wire::Category;

inline const AccountRef kAccount{"demo-project", "u"};

inline wire::Data hint(std::string text) { return wire::Data{wire::Entry{wire::Entry::Kind::hint, true, std::move(text), {}}}; }

// This device's engine over stores held in memory, and the account in the in-memory remote with
// settings and dictionary switched on (generation 2 each). Another device writes through the same
// remote's commits.
struct Device {
  base::testing::TempDir dir;
  std::shared_ptr<portable::FakeStores> stores = std::make_shared<portable::FakeStores>();
  std::shared_ptr<local::Service> service =
      local::Service::open(dir / "local", stores, std::make_shared<portable::FakeCapabilities>()).value();
  std::shared_ptr<Engine> engine =
      Engine::open(dir / "accounts", service, std::make_shared<base::FakeClock>()).value();
  std::unique_ptr<testing::RemoteFake> cloud_store;
  AccountState state = AccountState::fresh(kAccount);
  const base::Uuid other = base::Uuid::v4();
  // How many more still checks answer yes; negative: all of them.
  int still_left = -1;

  Device() {
    account_of("u", true);
    state.joined = {{Category::dictionary, 2}};
  }
  testing::RemoteFake& remote() { return *cloud_store; }
  // A fresh remote for `uid`, with an account document where `exists`.
  void account_of(const std::string& uid, bool exists) {
    cloud_store = std::make_unique<testing::RemoteFake>(uid);
    if (!exists) return;
    auto account = remote().create_account().value();
    account = remote().set_consent(account.consent.next(Category::settings, true)).value().value();
    account = remote().set_consent(account.consent.next(Category::dictionary, true)).value().value();
  }

  std::expected<bool, Failure> cycle() {
    return engine->cycle(kAccount, state, remote(), [this] { return still_left < 0 || still_left-- > 0; });
  }

  // A hint in the local dictionary under `id`.
  void local_hint(const base::Uuid& id, std::string text) {
    std::erase_if(stores->held.vocabulary.hints, [&](const auto& h) { return h.id == id; });
    stores->held.vocabulary.hints.push_back({id, std::move(text), true});
  }
  void drop_local(const base::Uuid& id) {
    std::erase_if(stores->held.vocabulary.hints, [&](const auto& h) { return h.id == id; });
  }
  std::optional<std::string> local_text(const base::Uuid& id) const {
    for (const auto& h : stores->held.vocabulary.hints)
      if (h.id == id) return h.text;
    return std::nullopt;
  }
  // What the other device writes over `base` (0 for a new record); the committed record.
  wire::Record cloud_write(const base::Uuid& id, wire::Content content, std::uint64_t base) {
    wire::Operation op{.uid = "u", .account_epoch = 1, .consent_generation = 2, .category = Category::dictionary,
                       .operation_id = base::Uuid::v4(), .device_id = other, .record_id = id,
                       .origin_device_id = other, .base_revision = base, .content = std::move(content),
                       .history_enrollment_id = std::nullopt};
    auto decision = remote().commit(op).value();
    return std::get<wire::Committed>(decision).record;
  }
  std::optional<wire::Record> cloud(const base::Uuid& id) {
    const auto all = remote().records().value();
    for (const auto& r : all)
      if (r.id == id) return r;
    return std::nullopt;
  }
  std::optional<std::uint64_t> known_revision(const base::Uuid& id) const {
    auto it = state.known.find(id);
    if (it == state.known.end()) return std::nullopt;
    return wire::Record::decode(it->second).value().revision;
  }
  wire::Operation queued(wire::Content content, const base::Uuid& id, std::uint64_t base,
                         std::uint64_t generation = 2, std::uint64_t epoch = 1) const {
    return wire::Operation{.uid = "u", .account_epoch = epoch, .consent_generation = generation,
                           .category = Category::dictionary, .operation_id = base::Uuid::v4(),
                           .device_id = base::Uuid::v4(), .record_id = id, .origin_device_id = other,
                           .base_revision = base, .content = std::move(content), .history_enrollment_id = std::nullopt};
  }
};

}  // namespace account_sync::sync
