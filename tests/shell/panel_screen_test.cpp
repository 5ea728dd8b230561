// What the user sees: the panel skin as WM_PAINT draws it, and key combinations that must
// do nothing.

#include <vector>

#include "support/panel_fixture.h"
#include "support/reference_image.h"

namespace {

using PanelScreenTest = PanelFixture;

TEST_F(PanelScreenTest, PaintShowsThePanelSkinWithItsIndicators) {
  ShowPanelInFront();
  EXPECT_TRUE(ScreenMatchesReference("panel_skin"));
}

TEST_F(PanelScreenTest, CtrlAAndCtrlQDoNothingVisible) {
  ShowPanelInFront();
  app_->settings.usb_mode = 1;  // keeps the status timer quiet in front
  std::vector<std::uint32_t> before(host::kScreenWidth * host::kScreenHeight);
  host::CopyScreen(before.data());
  HACCEL accelerators = LoadAcceleratorsW(app_->module, MAKEINTRESOURCEW(2));
  ASSERT_NE(accelerators, nullptr);
  host::InjectKey('A', true);
  host::InjectKey('Q', true);
  int quit_code = -1;
  EXPECT_TRUE(host::RunFor(100, accelerators, &quit_code));
  std::vector<std::uint32_t> after(before.size());
  host::CopyScreen(after.data());
  EXPECT_EQ(before, after);
  EXPECT_TRUE(DrainQueue().empty());
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
}

}  // namespace
