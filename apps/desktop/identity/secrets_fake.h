// An in-memory keychain for tests: items by (service, account), with failures a test can plant.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "apps/desktop/identity/secrets.h"

namespace identity {

class FakeSecrets final : public Secrets {
 public:
  using Key = std::pair<std::string, std::string>;

  std::expected<std::optional<std::string>, std::string> get(std::string_view service, std::string_view account) override {
    Key key{std::string(service), std::string(account)};
    // A planted failure comes before the lookup, so the key fails whether or not an item exists; a
    // missing item, by contrast, is a success without a value.
    if (failing_gets.contains(key)) return std::unexpected("keychain read failed");
    auto it = items.find(key);
    if (it == items.end()) return std::optional<std::string>();
    return it->second;
  }
  std::expected<void, std::string> set(std::string_view service, std::string_view account, std::string_view value) override {
    Key key{std::string(service), std::string(account)};
    if (failing_sets.contains(key)) return std::unexpected("keychain write failed");
    items[key] = std::string(value);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
    // Erasing an absent key does nothing, which gives the success the interface asks for.
    items.erase(Key{std::string(service), std::string(account)});
    return {};
  }

  // Open to tests, which seed and inspect items directly, past the planted failures.
  std::map<Key, std::string> items;
  // A key here fails on each get until the test takes it out.
  std::set<Key> failing_gets;
  std::set<Key> failing_sets;
};

}  // namespace identity
