#pragma once
// A reference model of the key table: from what the panel looked like as a key came, what
// the handler must leave behind. The reply it queues (or none), the window messages it sends
// with the waits between them, and the panel afterwards: shown or hidden, in front or not,
// strip or full panel, standby, the polling it asks for and the counters it resets. Keys
// that show, hide or switch act only with the panel in front (0x53 and 0x82 behind it show
// it); a key in standby only wakes the panel. The model keeps its own memory of the previous
// key code and the navigation-in-front flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/packet_accounting.h"

namespace simulation {

// Where the main window was last placed.
enum class Placement { kFullPanel, kStrip, kElsewhere };

// What the key handler reads and changes of the panel.
struct PanelView {
  bool shown = false;
  bool in_front = false;
  Placement placement = Placement::kFullPanel;
  std::uint8_t display_mode = 1;
  std::uint8_t drawn_mode = 1;
  bool standby = false;
  int page_polling = 0;
  std::uint32_t status_packet_counter = 0;
  std::uint8_t remembered_aux_bit = 0;
  std::uint8_t remembered_usb_bit = 0;
  std::uint32_t repaint_counter = 0;
  std::uint8_t prefix_value = 0;
  std::uint8_t key_code = 0;

  bool operator==(const PanelView&) const = default;
};

// The panel as a key comes, and whether the navigation window the panel knows is in front.
struct KeyMoment {
  std::uint8_t code = 0;
  PanelView panel;
  bool navigation_in_front = false;
};

// A message the handler sends to the main window, and when, counted from the key.
struct SentMessage {
  unsigned message = 0;
  std::int64_t after_ms = 0;

  bool operator==(const SentMessage&) const = default;
};

struct KeyExpectation {
  std::optional<Packet> reply;
  std::vector<SentMessage> messages;
  PanelView after;
};

class KeyTableModel {
 public:
  // The key is handled: the model's memory moves on as the panel's must.
  KeyExpectation Handle(const KeyMoment& key);
  // A new program knows no previous key and has the flag clear.
  void Reset() { *this = KeyTableModel(); }

 private:
  std::uint8_t previous_code_ = 0;
  bool navigation_flag_ = false;
};

// The fields in which two views differ, "name got G, wants W" each, for a failure line.
std::string DescribeDifferences(const PanelView& got, const PanelView& want);
std::string Describe(const std::vector<SentMessage>& messages);

}  // namespace simulation
