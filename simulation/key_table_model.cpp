/*
 * Computes what one key must lead to, starting from a copy of the panel as the key found it.
 * Handle changes that copy through small steps that mirror the panel's own (show, hide, paint,
 * frame), and fills in the reply and the messages beside it. Two values outlive a key, the
 * previous code and the navigation flag, so keys have to be passed in the order they came. The
 * text functions at the end serve the failure lines.
 */
#include "simulation/key_table_model.h"

#include <cstdio>

#include "app/messages.h"

namespace simulation {
namespace {

constexpr std::uint8_t kFullPanel = 1;
constexpr std::uint8_t kStrip = 0;
// The handler's waits: between the repaint and the frame, and before the blank of standby.
constexpr std::int64_t kWaitMs = 50;

Packet Reply() { return {0xA5, 0xE3, 0x30}; }

Packet KeyGroupReply(std::uint8_t sub_code) {
  Packet reply = Reply();
  reply[9] = 0x02;
  reply[10] = sub_code;
  reply[11] = 0x30;
  return reply;
}

// The bit is merged into the sub-code: 0x08 gives 0xA8, and 0 gives 0xA0.
Packet ShowReply(std::uint8_t usb_bit) {
  Packet reply = Reply();
  reply[9] = 0x03;
  reply[10] = static_cast<std::uint8_t>(0xA0 | usb_bit);
  reply[11] = 0x30;
  return reply;
}

Placement PlacementFor(std::uint8_t display_mode) {
  return display_mode == kFullPanel ? Placement::kFullPanel : Placement::kStrip;
}

// The show step: shown and in front.
void Show(PanelView& panel) {
  panel.shown = true;
  panel.in_front = true;
}

// Hidden, whether by the blank-and-hide step or without the blank: the counter starts again.
void Hide(PanelView& panel) {
  panel.shown = false;
  panel.in_front = false;
  panel.status_packet_counter = 0;
}

// A repaint from the frame (0x503) places the window only when the mode changed since the
// last repaint; WM_PAINT places it always in full-panel mode (showing it), in strip mode
// only after a change.
void FrameReady(PanelView& panel) {
  if (panel.drawn_mode != panel.display_mode) {
    panel.placement = PlacementFor(panel.display_mode);
    panel.shown = true;
  }
  panel.drawn_mode = panel.display_mode;
}

void Paint(PanelView& panel) {
  if (panel.display_mode == kFullPanel || panel.drawn_mode != panel.display_mode) {
    panel.placement = PlacementFor(panel.display_mode);
    panel.shown = true;
  }
  panel.drawn_mode = panel.display_mode;
}

// The standby wake-up and the mode switch: WM_PAINT, a wait, the frame.
void RepaintThenFrame(KeyExpectation& expected) {
  // Paint brings the drawn mode level with the display mode, so the frame after it finds no change
  // and leaves the placement alone.
  Paint(expected.after);
  FrameReady(expected.after);
  expected.messages = {{WM_PAINT, 0}, {kFrameReadyMessage, kWaitMs}};
}

const char* PlacementName(Placement placement) {
  switch (placement) {
    case Placement::kFullPanel:
      return "full panel";
    case Placement::kStrip:
      return "strip";
    case Placement::kElsewhere:
      return "elsewhere";
  }
  return "?";
}

}  // namespace

KeyExpectation KeyTableModel::Handle(const KeyMoment& key) {
  KeyExpectation expected;
  // A reference into the result: the helpers that take `expected` and the lines that write `after`
  // change the same view.
  PanelView& after = expected.after;
  after = key.panel;
  after.key_code = 0;
  // This returns before previous_code_ is updated, so a key that wakes the panel is not
  // remembered: 0x51, then a waking key, then 0x51 again counts as a repeat.
  if (key.panel.standby) {
    // Only wakes the panel: no reply, and the memory keeps its values.
    after.standby = false;
    RepaintThenFrame(expected);
    return expected;
  }
  after.prefix_value = 0x30;
  // Taken before any step changes the view, so the cases below decide by the state in which the
  // key came.
  const bool in_front = key.panel.in_front;
  switch (key.code) {
    case 0x51:
    case 0x52: {
      Packet reply = Reply();
      reply[3] = key.code == 0x51 ? 0x88 : 0x11;
      // The first 0x51 gets 0x02 here and a second one directly after it 0x01.
      reply[5] = previous_code_ == key.code ? 0x01 : 0x02;
      expected.reply = reply;
      break;
    }
    case 0x34:
      // The flag holds what the last 0x56 found; where the navigation window is at this moment
      // plays no part.
      expected.reply = KeyGroupReply(navigation_flag_ ? 0x08 : 0x28);
      break;
    case 0x35:
      expected.reply = KeyGroupReply(navigation_flag_ ? 0xC8 : 0x48);
      break;
    case 0x37:
      expected.reply = KeyGroupReply(0xA8);
      break;
    case 0x56:
      // Set for later 0x34 and 0x35 keys: after a 0x56 with navigation in front they answer 0x08
      // and 0xC8, otherwise 0x28 and 0x48.
      navigation_flag_ = key.navigation_in_front;
      expected.reply = KeyGroupReply(key.navigation_in_front ? 0xB8 : 0x88);
      after.page_polling = 0;
      if (in_front) Hide(after);  // without the blank
      break;
    case 0x53:
      expected.reply = ShowReply(key.panel.remembered_usb_bit);
      after.page_polling = 1;
      after.remembered_aux_bit = 0;
      Show(after);
      // Showing the panel does not place it; that happens here, and only if the display mode
      // changed since it was last drawn.
      FrameReady(after);
      expected.messages = {{kFrameReadyMessage, 0}};
      break;
    case 0x82:
      if (!in_front) {
        expected.reply = ShowReply(key.panel.remembered_usb_bit);
        after.page_polling = 1;
        after.remembered_aux_bit = 0;
        // Unlike 0x53 there is no frame message, so placement and drawn mode stay as they were.
        Show(after);
      } else {
        after.page_polling = 0;
        Hide(after);
        expected.messages = {{kBlankMessage, 0}};
      }
      break;
    case 0x3A:
      // Polling stops even when the panel is behind, where nothing is hidden and no blank is sent.
      after.page_polling = 0;
      if (in_front) {
        Hide(after);
        expected.messages = {{kBlankMessage, 0}};
      }
      break;
    case 0x83:
      if (in_front) {
        // The mode must change before the repaint, which compares it with the drawn mode: going
        // from 1 to 0, Paint sees the difference and places the strip.
        after.display_mode = key.panel.display_mode == kFullPanel ? kStrip : kFullPanel;
        RepaintThenFrame(expected);
        after.repaint_counter = 0;
      }
      break;
    case 0x81:
      // Shown, in front and polling keep their values in standby; the next key, whatever its code,
      // takes the waking path above.
      after.standby = true;
      expected.messages = {{kBlankMessage, kWaitMs}};
      break;
    default:
      break;  // accepted without effect
  }
  // Codes without effect are remembered too, so 0x51, an unknown code and 0x51 again do not count
  // as a repeat.
  previous_code_ = key.code;
  return expected;
}

std::string DescribeDifferences(const PanelView& got, const PanelView& want) {
  std::string text;
  // Takes values already turned into text, because a std::uint8_t appended to a string directly
  // would come out as a character.
  auto field = [&text](const char* name, auto got_value, auto want_value) {
    if (got_value == want_value) return;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + got_value + " (wants " +
            want_value + ")";
  };
  auto yes_no = [](bool value) { return std::string(value ? "yes" : "no"); };
  auto number = [](auto value) { return std::to_string(value); };
  field("shown", yes_no(got.shown), yes_no(want.shown));
  field("in front", yes_no(got.in_front), yes_no(want.in_front));
  field("placed as", std::string(PlacementName(got.placement)),
        std::string(PlacementName(want.placement)));
  field("display mode", number(got.display_mode), number(want.display_mode));
  field("drawn mode", number(got.drawn_mode), number(want.drawn_mode));
  field("standby", yes_no(got.standby), yes_no(want.standby));
  field("page polling", number(got.page_polling), number(want.page_polling));
  field("status-packet counter", number(got.status_packet_counter),
        number(want.status_packet_counter));
  field("remembered 0x04 bit", number(got.remembered_aux_bit), number(want.remembered_aux_bit));
  field("remembered 0x08 bit", number(got.remembered_usb_bit), number(want.remembered_usb_bit));
  field("repaint counter", number(got.repaint_counter), number(want.repaint_counter));
  field("prefix", number(got.prefix_value), number(want.prefix_value));
  field("key code", number(got.key_code), number(want.key_code));
  return text;
}

std::string Describe(const std::vector<SentMessage>& messages) {
  if (messages.empty()) return "none";
  std::string text;
  for (const SentMessage& sent : messages) {
    char name[16];
    // Pads to at least three hex digits. A mode switch reads "WM_PAINT at +0 ms, 0x503 at +50 ms".
    std::snprintf(name, sizeof(name), "0x%03X", sent.message);
    text += (text.empty() ? "" : ", ") + std::string(sent.message == WM_PAINT ? "WM_PAINT" : name) +
            " at +" + std::to_string(sent.after_ms) + " ms";
  }
  return text;
}

}  // namespace simulation
