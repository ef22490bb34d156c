/*
 * Checks the record's text form, its validity rules and the keychain vault, with KeychainFake in
 * place of a real keychain. Each vault test makes its own fake, so no item carries over between
 * tests. Some steps write or read the item directly in the fake, which pins the stored text and
 * the account name and not just the round trip through save and load.
 */
#include "apps/desktop/account/vault/vault.h"

#include <gtest/gtest.h>

#include "platform/keychain_fake.h"

namespace account::vault {
namespace {

const std::filesystem::path kRoot = "/home/ann/.local/share/pellwick";
// Spelled out and not built from kRoot, so that a change in how the name is formed, which would
// leave saved sessions unfound, fails here.
const std::string kAccount = "/home/ann/.local/share/pellwick:google-session";

TEST(SessionVault, RecordTextIsCompactInFieldOrderWithNulls) {
  // The empty Display leaves email and name unset; both keys are still written, as null.
  const auto record = Stored::make({"vantel-quillo", "uid-ann"}, {}, "rt-1");
  EXPECT_EQ(to_text(record),
            R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":"rt-1","email":null,"name":null})");
  EXPECT_EQ(parse(to_text(record)), record);
}

TEST(SessionVault, RecordValidity) {
  // The longest uid parse accepts; the case that appends one more u, 129 bytes, is refused.
  const std::string uid128(128, 'u');
  struct Case {
    std::string text;
    bool valid;
  };
  // Only email and name may be missing. Unknown keys, repeated keys and the array form are refused
  // too, so the reading is strict about shape as well as values.
  const Case cases[] = {
      {R"({"version":1,"project_id":"p","uid":"u","refresh_token":"r"})", true},
      {R"({"version":1,"project_id":"p","uid":"u","refresh_token":"r","email":"e","name":null})", true},
      {R"({"version":1,"project_id":"p","uid":")" + uid128 + R"(","refresh_token":"r"})", true},
      {R"({"version":1,"project_id":"p","uid":")" + uid128 + R"(u","refresh_token":"r"})", false},
      {R"({"version":2,"project_id":"p","uid":"u","refresh_token":"r"})", false},
      {R"({"version":1,"project_id":"","uid":"u","refresh_token":"r"})", false},
      {R"({"version":1,"project_id":"p","uid":"","refresh_token":"r"})", false},
      {R"({"version":1,"project_id":"p","uid":"u","refresh_token":""})", false},
      {R"({"version":1,"project_id":"p","uid":"u","refresh_token":"r","extra":1})", false},
      {R"({"version":1,"version":1,"project_id":"p","uid":"u","refresh_token":"r"})", false},
      {R"({"project_id":"p","uid":"u","refresh_token":"r"})", false},
      {R"({"version":1,"uid":"u","refresh_token":"r"})", false},
      {R"({"version":1,"project_id":"p","refresh_token":"r"})", false},
      {R"({"version":1,"project_id":"p","uid":"u"})", false},
      {R"([1,"p","u","r",null,null])", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.valid) << c.text.substr(0, 90);
}

TEST(SessionVault, KeychainItemLoadSaveClear) {
  auto keychain = std::make_shared<platform::KeychainFake>();
  auto vault = platform(keychain, kRoot);
  EXPECT_EQ(vault->load().value(), std::nullopt);  // empty: success without a record
  const auto record = Stored::make({"vantel-quillo", "uid-ann"}, {"ann@example.com", "Ann"}, "rt-1");
  ASSERT_TRUE(vault->save(record).has_value());
  EXPECT_EQ(keychain->item(kService, kAccount),
            R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":"rt-1","email":"ann@example.com","name":"Ann"})");
  EXPECT_EQ(vault->load().value(), record);
  ASSERT_TRUE(vault->clear().has_value());
  ASSERT_TRUE(vault->clear().has_value());  // twice in a row
  EXPECT_EQ(keychain->size(), 0u);
}

TEST(SessionVault, FailuresTellAnUnreadableKeychainFromAnInvalidRecord) {
  auto keychain = std::make_shared<platform::KeychainFake>();
  auto vault = platform(keychain, kRoot);
  // Well-formed JSON in which only the empty refresh_token breaks a rule.
  ASSERT_TRUE(keychain->set(kService, kAccount, R"({"version":1,"project_id":"p","uid":"u","refresh_token":""})"));
  EXPECT_EQ(vault->load().error(), LoadFailure::invalid);
  // Nothing has removed the invalid item, yet load now answers unreadable: a failed get returns
  // before there is a text to parse. Both keychain failures give the same answer.
  for (auto failure : {platform::KeychainFailure::unavailable, platform::KeychainFailure::failed}) {
    keychain->fail_with(failure);
    EXPECT_EQ(vault->load().error(), LoadFailure::unreadable);
    EXPECT_FALSE(vault->save(Stored::make({"p", "u"}, {}, "r")).has_value());
    EXPECT_FALSE(vault->clear().has_value());
  }
}

TEST(SessionVault, TwoDataRootsHaveTwoItems) {
  auto keychain = std::make_shared<platform::KeychainFake>();
  auto first = platform(keychain, "/data/one");
  auto second = platform(keychain, "/data/two");
  ASSERT_TRUE(first->save(Stored::make({"p", "one"}, {}, "r1")));
  ASSERT_TRUE(second->save(Stored::make({"p", "two"}, {}, "r2")));
  EXPECT_EQ(first->load().value()->uid, "one");
  EXPECT_EQ(second->load().value()->uid, "two");
  // The two items share kService and differ only in account name, so clearing one root must leave
  // the other's session in place.
  ASSERT_TRUE(first->clear());
  EXPECT_EQ(second->load().value()->uid, "two");
  // A root that is not UTF-8 still names one item, with the replacement character.
  auto odd = platform(keychain, std::filesystem::path(std::string("/data/\xff")));
  // 0xff cannot start a UTF-8 sequence, so it becomes the three bytes of U+FFFD. The cast is
  // needed because Vault does not declare account().
  EXPECT_EQ(static_cast<Keychain&>(*odd).account(), "/data/\xef\xbf\xbd:google-session");
}

}  // namespace
}  // namespace account::vault
