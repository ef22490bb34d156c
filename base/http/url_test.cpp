#include "base/http/url.h"

#include <gtest/gtest.h>

namespace {

using base::http::parse_url;

TEST(Url, PartsOfAFullUrl) {
  auto url = parse_url("http://me:secret@127.0.0.1:8080/inference?x=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->port, "8080");
  EXPECT_EQ(url->user, "me");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->path, "/inference");
  EXPECT_EQ(url->with_path("/health"), "http://127.0.0.1:8080/health");
}

TEST(Url, PlainUrlHasNoOptionalParts) {
  auto url = parse_url("https://[::1]/inference/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, "");
  EXPECT_EQ(url->user, "");
  EXPECT_FALSE(url->password.has_value());
  EXPECT_FALSE(url->query.has_value());
  EXPECT_EQ(url->path, "/inference/");
  EXPECT_TRUE(base::http::is_loopback_host(url->host));
  EXPECT_FALSE(base::http::is_loopback_host("127.0.0.2"));
}

TEST(Url, NotAUrl) {
  EXPECT_FALSE(parse_url("127.0.0.1/inference").has_value());
  EXPECT_FALSE(parse_url("").has_value());
  EXPECT_FALSE(parse_url("http://").has_value());
}

}  // namespace
