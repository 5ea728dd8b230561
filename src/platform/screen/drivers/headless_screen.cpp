/*
 * Supplies a screen driver that shows nothing, ignores the key hook and reports no lost display;
 * creating it leaves the error string untouched.
 */
#include "platform/screen/drivers/headless_screen.h"

namespace {

class HeadlessScreen : public ScreenDriver {
 public:
  bool shows_among_programs() const override { return false; }
  void SetKeyHook(KeyHook) override {}  // no keyboard
  std::string lost_display() const override { return {}; }
};

}  // namespace

std::unique_ptr<ScreenDriver> CreateHeadlessScreen(const ScreenDriverOptions&, std::string*) {
  return std::make_unique<HeadlessScreen>();
}
