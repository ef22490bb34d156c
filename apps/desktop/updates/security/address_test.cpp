/*
 * Pins which addresses are approved and which of the two refusals the others get. Addresses are
 * built from the configured host, so the tables hold for whatever host a build uses. The second
 * test covers filling the platform slot, which ends in the same approval rules, and finishes with
 * the build's own endpoint.
 */
#include "apps/desktop/updates/security/address.h"

#include <gtest/gtest.h>

#include "apps/desktop/updates/security/build_settings.h"

namespace update_security {
namespace {

// A std::string, so that the tables can join it to literals with +.
const std::string kHost(settings::kUpdateHost);

TEST(AllowedUrl, ApprovedAddressRules) {
  struct Case {
    std::string address;
    std::string expected;  // empty: approved
  };
  const std::string no(kNotApproved);
  // "/quillo" is refused and "/quillo/" approved because the prefix includes the final slash.
  // Another scheme still parses as a URL and gets the not-approved sentence, while a raw space
  // makes parsing fail and gives invalid(). An encoded space (%20) passes, as only encoded dots,
  // slashes and backslashes are refused.
  const Case cases[] = {
      {"https://" + kHost + "/quillo/channels/darwin-aarch64-stable.json", ""},
      {"https://" + kHost + ":443/quillo/x", ""},
      {"HTTPS://" + kHost + "/quillo/x", ""},
      {"https://" + kHost + ":8443/quillo/x", no},
      {"https://user@" + kHost + "/quillo/x", no},
      {"https://user:secret@" + kHost + "/quillo/x", no},
      {"https://" + kHost + "/quillo/x?a=1", no},
      {"https://" + kHost + "/quillo/x#top", no},
      {"https://" + kHost + "/quillo", no},
      {"https://" + kHost + "/quillo/", ""},
      {"https://" + kHost + "/other/x", no},
      // Dot segments are resolved before the path is judged, as they are before it is requested.
      {"https://" + kHost + "/quillo/../etc/x", no},
      // Spellings a server could decode into a step out of the update folder after the check.
      {"https://" + kHost + "/quillo/%2e%2e/etc/x", no},
      {"https://" + kHost + "/quillo/%2E%2E/etc/x", no},
      {"https://" + kHost + "/quillo/..%2fetc/x", no},
      {"https://" + kHost + "/quillo/..%2Fetc/x", no},
      {"https://" + kHost + "/quillo/..%5cetc/x", no},
      {"https://" + kHost + "/quillo/..\\etc/x", no},
      {"https://" + kHost + "/quillo/a\\b", no},
      {"https://" + kHost + "/quillo/\xff", no},
      {"https://" + kHost + "/quillo/x%20y", ""},
      {"http://" + kHost + "/quillo/x", no},
      {"ftp://" + kHost + "/quillo/x", no},
      {"https://" + kHost + ".evil.example/quillo/x", no},
      {"https://evil.example/quillo/x", no},
      {"https://127.0.0.1/quillo/x", no},
      {"not a url", invalid()},
      {"", invalid()},
      {"https://" + kHost + "/quillo/x y", invalid()},
  };
  for (const auto& c : cases) {
    auto result = allowed_url(c.address);
    // An approved result is turned into an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.address;
  }
  // The returned path is the parser's normalised one, with the "." segment gone, not the text
  // passed in.
  EXPECT_EQ(allowed_url("https://" + kHost + "/quillo/a/./b").value().path, "/quillo/a/b");
}

TEST(ChannelUrl, FillsEveryPlatformSlotForKnownPlatformsOnly) {
  // The query makes this template unapprovable for any platform, which the two refusals below use
  // to tell the checks apart.
  const std::string tpl = "https://" + kHost + "/quillo/channels/{{platform}}-stable.json?p={{platform}}";
  auto ok = channel_url("https://" + kHost + "/quillo/{{platform}}/{{platform}}-stable.json", "windows-x86_64");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->path, "/quillo/windows-x86_64/windows-x86_64-stable.json");
  // The platform is judged before the template is filled, so this sentence wins over the refusal
  // of the query.
  EXPECT_EQ(channel_url(tpl, "linux-aarch64").error(), kNoAutomaticUpdates);
  EXPECT_EQ(channel_url(tpl, "darwin-aarch64").error(), kNotApproved);  // the query is refused after filling
  // Ties the build's settings together: the configured endpoint must itself pass the rules for the
  // configured host.
  auto shipped = channel_url(settings::kEndpoint, "darwin-aarch64");
  ASSERT_TRUE(shipped.has_value()) << shipped.error();
  EXPECT_EQ(shipped->path, "/quillo/channels/darwin-aarch64-stable.json");
}

}  // namespace
}  // namespace update_security
