#include "apps/desktop/pages/serve.h"

#include <gtest/gtest.h>

#include "apps/desktop/assets/fixture_assets.h"
#include "apps/desktop/pages/origin.h"

namespace context {
namespace {

std::string asset(std::string_view key) {
  auto bytes = assets::fixture_assets().get(key);
  return bytes ? *bytes : std::string("<missing ") + std::string(key) + ">";
}

std::string at(std::string_view path) { return std::string(kOrigin) + std::string(path); }

// Which asset answers, with which type, and whether the policy comes with it.
TEST(Serve, ResolvesAddressesThroughTheFallbacksInOrder) {
  struct Case {
    std::string address;
    std::string_view resolved;
    std::string_view type;
    bool policy;
  };
  const Case cases[] = {
      {std::string(kOrigin), "/index.html", "text/html", true},
      {at("/"), "/index.html", "text/html", true},
      {at("/index.html?tab=history#top"), "/index.html", "text/html", true},
      {at("/desktop-overlay.html?preview"), "/desktop-overlay.html", "text/html", true},
      {at("/desktop-tray"), "/desktop-tray.html", "text/html", true},                 // + ".html"
      {at("/docs"), "/docs/index.html", "text/html", true},                           // + "/index.html"
      {at("/docs/"), "/docs/index.html", "text/html", true},                          // one "/" removed
      {at("/assets/index-Missing1.js"), "/index.html", "text/html", true},            // last fallback
      {at("/desktop%2Dtray.js"), "/desktop-tray.js", "text/javascript", false},       // percent-encoded
      {at("/assets/index-T3stAbCd.js?v=2"), "/assets/index-T3stAbCd.js", "text/javascript", false},
      {at("/desktop-tray.css"), "/desktop-tray.css", "text/css", false},
      {at("/favicon-16.png"), "/favicon-16.png", "image/png", false},
      {at("/media/clip.webp"), "/media/clip.webp", "image/webp", false},
      {at("/media/clip.mp4"), "/media/clip.mp4", "video/mp4", false},
      {at("/assets/inter-latin-400-normal-Ab12Cd34.woff2"), "/assets/inter-latin-400-normal-Ab12Cd34.woff2",
       "application/font-woff", false},
      {at("/assets/inter-latin-400-normal-Ef56Gh78.woff"), "/assets/inter-latin-400-normal-Ef56Gh78.woff",
       "application/font-woff", false},
      {at("/notes.weird"), "/notes.weird", "text/html", false},  // unknown kind, not a document
      // Keys are exact: a ".." (plain or encoded) walks nowhere and ends at the main document.
      {at("/assets/../desktop-tray.js"), "/index.html", "text/html", true},
      {at("/assets/%2e%2e/desktop-tray.js"), "/index.html", "text/html", true},
      {at("/%ff%fe"), "/index.html", "text/html", true},
      // Another origin, even one that begins with ours, reads as the empty path.
      {"https://example.com/desktop-tray.js", "/index.html", "text/html", true},
      {"pellwick://localhost.example.com/desktop-tray.js", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    Answer a = serve(assets::fixture_assets(), c.address, kOrigin);
    EXPECT_EQ(a.status, 200) << c.address;
    EXPECT_EQ(a.body, asset(c.resolved)) << c.address;
    EXPECT_EQ(a.header("Content-Type"), c.type) << c.address;
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), kOrigin) << c.address;
    EXPECT_EQ(a.header("Content-Security-Policy").has_value(), c.policy) << c.address;
  }
}

// script-src lists exactly the digests of the scripts' bytes (`openssl dgst -sha256 -binary | base64`
// of the fixture files); every other directive is the fixed policy, with frames of our own origin.
TEST(Serve, DocumentPolicyListsTheScriptDigests) {
  Answer a = serve(assets::fixture_assets(), at("/desktop-tray.html"), kOrigin);
  EXPECT_EQ(a.header("Content-Security-Policy"),
            "default-src 'self'; "
            "script-src 'self' 'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY=' "
            "'sha256-gfC5ZnKtiQiUGmDIsycjzyldV+nJaiFGUjoRU1/gndQ=' 'sha256-A/jjZrhBAyNzVSk2U0AfCpeK5S9KAw+mB5m3pCBejdE='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; media-src 'self' blob:; "
            "connect-src 'self' ipc:; object-src 'none'; frame-src 'self'; frame-ancestors 'self'; "
            "base-uri 'none'; form-action 'none'");
}

TEST(Serve, NothingToServeIsA500InPlainText) {
  const auto all = assets::fixture_assets().entries();
  std::vector<assets::Entry> without_index;
  for (const auto& e : all)
    if (e.key != "/index.html") without_index.push_back(e);
  assets::Table table(without_index, {});
  Answer a = serve(table, at("/nowhere"), kOrigin);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.header("Content-Type"), "text/plain");
  EXPECT_EQ(a.header("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_FALSE(a.header("Content-Security-Policy").has_value());
  EXPECT_EQ(a.body, "Asset not found: /nowhere");
  // Other keys are still served from the same table.
  EXPECT_EQ(serve(table, at("/desktop-tray"), kOrigin).status, 200);
}

TEST(Serve, DamagedEntryIsA500NotAFallbackPage) {
  const assets::Entry entries[] = {{"/app.js", "not brotli", 12}, {"/index.html", "", 0}};
  Answer a = serve(assets::Table(entries, {}), at("/app.js"), kOrigin);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.header("Content-Type"), "text/plain");
  EXPECT_EQ(a.body, "Asset cannot be decompressed: /app.js");
}

}  // namespace
}  // namespace context
