/*
 * Checks the payload built for a click on a monitor and for one without, and the order of its keys
 * once written out.
 */
#include "apps/desktop/tray/menu/payload.h"

#include <gtest/gtest.h>

#include "apps/desktop/tray/menu/plan.h"
#include "base/json/writer.h"

namespace shell::tray {
namespace {

TEST(TrayPayload, BoundsInLogicalPixelsOfTheClickedMonitor) {
  // A work area of 1440 × 875 logical pixels at scale 2.
  const Anchor anchor{true, 2.0, 100, 60, 0, 50, 2880, 1800};
  Facts facts;
  facts.rtl = true;
  const auto p = payload(facts, anchor, true, base::json::Value{{"kind", "dark"}});
  // (2880 - 0) / 2 is 1440, and (1800 - 50) / 2 is 875.
  EXPECT_EQ(p["max_width"], 1440.0);
  EXPECT_EQ(p["max_height"], 875.0);
  EXPECT_EQ(p["scale"], 2.0);
  EXPECT_EQ(p["direction"], "rtl");
  EXPECT_EQ(p["platform"], "linux");
  EXPECT_EQ(p["reduced_motion"], true);
  EXPECT_EQ(p["theme"]["kind"], "dark");
  EXPECT_EQ(p["rows"], rows(plan(facts)));
}

TEST(TrayPayload, WithoutAMonitorNothingIsBounded) {
  // A default anchor has no monitor, so its zero edges must not turn into a menu limited to
  // nothing.
  const auto p = payload(Facts{}, Anchor{}, false, std::nullopt);
  EXPECT_EQ(p["max_width"], 65535.0);
  EXPECT_EQ(p["max_height"], 65535.0);
  EXPECT_EQ(p["scale"], 1.0);
  EXPECT_EQ(p["direction"], "ltr");
  EXPECT_TRUE(p["theme"].is_null());
  // Written with its keys in alphabetical order.
  const auto text = base::json::dump(p);
  // Positions in the written text show the order, which lookups by key would not.
  EXPECT_LT(text.find("\"direction\""), text.find("\"max_height\""));
  EXPECT_LT(text.find("\"scale\""), text.find("\"theme\""));
}

}  // namespace
}  // namespace shell::tray
