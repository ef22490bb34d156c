/*
 * Checks the icon functions against tables: a phase is followed through its state to the template
 * flag and the tooltip, and a monitor scale to a pixel size.
 */
#include "apps/desktop/tray/menu/icon.h"

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

TEST(TrayIcon, PhasesMapToStatesAndTooltips) {
  struct Case {
    Phase phase;
    std::uint8_t state;
    bool template_image;
    std::string_view tooltip;
  };
  for (const auto& c : {Case{Phase::Starting, 0, true, "Pellwick Ziduvid"}, Case{Phase::Ready, 0, true, "Pellwick Ziduvid"},
                        Case{Phase::Opening, 1, false, "Pellwick Ziduvid \u2014 recording"},
                        Case{Phase::Recording, 1, false, "Pellwick Ziduvid \u2014 recording"},
                        Case{Phase::Working, 2, true, "Pellwick Ziduvid \u2014 transcribing"},
                        Case{Phase::Failed, 3, false, "Pellwick Ziduvid \u2014 the last dictation failed"}}) {
    const auto state = icon_state(c.phase);
    EXPECT_EQ(state, c.state) << int(c.phase);
    EXPECT_EQ(template_image(state), c.template_image) << int(c.phase);
    EXPECT_EQ(tooltip(state), c.tooltip) << int(c.phase);
  }
}

TEST(TrayIcon, SizeFollowsThePrimaryMonitorsScale) {
  struct Case {
    std::optional<double> scale;
    std::uint32_t size;
  };
  // 1.25 gives 22.5, which rounds up to 23, while 1.3611111 gives just under 24.5 and so 24. At
  // 4.0 the product is 72 and at 0.5 it is 9, which the clamp brings to 64 and 16.
  for (const auto& c : {Case{std::nullopt, 18}, Case{1.0, 18}, Case{2.0, 36}, Case{4.0, 64}, Case{0.5, 16},
                        Case{1.25, 23}, Case{1.3611111, 24}})
    EXPECT_EQ(icon_size(c.scale), c.size) << c.scale.value_or(-1);
}

}  // namespace
}  // namespace shell::tray
