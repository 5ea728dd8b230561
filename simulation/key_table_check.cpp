/*
 * Brackets the handling of one key: KeyArrived asks the model for the expected outcome,
 * PacketBuilt and MessageSent record what the panel does, and KeyDone compares the two. Between
 * keys pending_ is empty, and packets and messages that come then are ignored.
 */
#include "simulation/key_table_check.h"

#include <cstdio>
#include <string>

namespace simulation {
namespace {

std::string KeyName(const KeyMoment& key) {
  char text[128];
  std::snprintf(text, sizeof(text), "key %02X (%s, %s%s%s)", key.code,
                key.panel.in_front ? "panel in front" : "panel not in front",
                key.panel.shown ? "shown, " : "hidden, ", key.panel.standby ? "standby, " : "",
                key.navigation_in_front ? "navigation in front" : "navigation not in front");
  return text;
}

}  // namespace

void KeyTableCheck::KeyArrived(const KeyMoment& key, std::int64_t now_ms) {
  pending_.reset();
  // Code 0 counts as no key: the model's memory stays as it is and the following KeyDone does
  // nothing.
  if (key.code == 0) return;
  ++keys_;
  pending_ = key;
  arrived_ms_ = now_ms;
  built_.clear();
  sent_.clear();
  // The model's memory moves on here, so a key must be announced exactly once, or later replies
  // that depend on the previous code would be expected wrongly.
  expected_ = model_.Handle(key);
}

void KeyTableCheck::PacketBuilt(const Packet& packet) {
  if (pending_) built_.push_back(packet);
}

void KeyTableCheck::MessageSent(unsigned message, std::int64_t now_ms) {
  // Times are kept relative to the key, as in the model: a key at 1000 ms and a message at 1050 ms
  // give 50.
  if (pending_) sent_.push_back({message, now_ms - arrived_ms_});
}

void KeyTableCheck::Report(const std::string& what, std::int64_t now_ms) {
  log_.Report("key table", KeyName(*pending_) + ": " + what, now_ms);
}

void KeyTableCheck::KeyDone(const PanelView& after, std::int64_t now_ms) {
  if (!pending_) return;
  // As a list of none or one, the expectation also catches a second reply or one that was not due.
  const std::vector<Packet> replies =
      expected_.reply ? std::vector<Packet>{*expected_.reply} : std::vector<Packet>{};
  if (built_ != replies) {
    std::string got;
    for (const Packet& packet : built_) got += (got.empty() ? "" : ", ") + Hex(packet);
    Report("the panel built " + (got.empty() ? "no reply" : got) + ", the key table gives " +
               (expected_.reply ? Hex(*expected_.reply) : "no reply"),
           now_ms);
  }
  if (sent_ != expected_.messages) {
    Report("the panel sent " + Describe(sent_) + ", the key table gives " +
               Describe(expected_.messages),
           now_ms);
  }
  if (after != expected_.after) {
    Report("afterwards " + DescribeDifferences(after, expected_.after), now_ms);
  }
  pending_.reset();
}

void KeyTableCheck::ProgramEnded() {
  pending_.reset();
  model_.Reset();
}

}  // namespace simulation
