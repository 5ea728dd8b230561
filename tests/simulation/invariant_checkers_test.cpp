// Each invariant checker on made-up histories: the rules it must accept, and the violations
// it must report.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "simulation/frame_read_check.h"
#include "simulation/held_button_check.h"
#include "simulation/key_table_check.h"
#include "simulation/late_timer_check.h"
#include "simulation/packet_accounting.h"
#include "simulation/poll_cadence_check.h"
#include "simulation/repaint_cadence_check.h"
#include "simulation/settings_check.h"

namespace simulation {
namespace {

// Bytes 9 to 11 are a trailer, with a non-zero byte 9 and 0x30 at the end. The trailer is what
// keeps a status packet from being counted as a touch packet.
Packet Status(std::uint8_t code) { return {0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0x03, code, 0x30}; }
// Touch bits in bytes 6 and 7 and no trailer. Release is the same packet with the bits cleared.
Packet Press() { return {0xA5, 0xE3, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0}; }
Packet Release() { return {0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// The sector a packet goes out in: the packet, then three zero bytes.
std::array<std::uint8_t, 15> Sector(const Packet& packet) {
  // The braces zero the array, which gives bytes 12 to 14 the zeros the checker demands.
  std::array<std::uint8_t, 15> sector{};
  std::copy(packet.begin(), packet.end(), sector.begin());
  return sector;
}

class PacketAccountingTest : public ::testing::Test {
 protected:
  // Built, taken off and written, as one poll tick sends a packet.
  void Send(const Packet& packet, bool ok = true) {
    // Built must have been reported before this, or the checker takes it for a packet nobody
    // built. With ok false the packet counts as lost with its write.
    accounting_.Dequeued(Sector(packet).data(), 0);
    accounting_.Written(Sector(packet).data(), ok, 0);
  }

  // The log is declared first because the checker is built from it and reports into it.
  FailureLog log_;
  PacketAccounting accounting_{log_};
};

TEST_F(PacketAccountingTest, AcceptsTheQueueRulesAndCountsEachKind) {
  accounting_.Built(Status(0xA1), true, 0);
  accounting_.Built(Status(0xA5), true, 0);
  accounting_.Built(Status(0xA9), false, 0);  // two wait: the staging slot, dropped
  Send(Status(0xA1));
  Send(Status(0xA5), false);  // lost with the failed write
  // The queue is empty again, so this press is kept. It still waits when the program ends, which
  // makes it a counted loss and not a violation. The 1 given to ProgramEnded is the number of
  // packets the box logged, matching the one received.
  accounting_.Built(Press(), true, 0);
  accounting_.ProgramEnded(1, 0);  // the press ends with its program

  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  const PacketCounts& counts = accounting_.counts();
  // The four packets built are accounted for one by one: 1 received + 1 dropped + 1 lost with its
  // write + 1 lost at the end.
  EXPECT_EQ(counts.built, 4u);
  EXPECT_EQ(counts.received, 1u);
  EXPECT_EQ(counts.dropped_queue_full, 1u);
  EXPECT_EQ(counts.lost_failed_write, 1u);
  EXPECT_EQ(counts.lost_program_end, 1u);
}

struct AccountingViolation {
  const char* name;
  // A plain function pointer is enough because the histories capture nothing. Calls leading up to
  // the violation use time 0 and the offending call uses time 5, so the test can check that the
  // report comes at the right call.
  void (*history)(PacketAccounting&);
  const char* expected;
};

const AccountingViolation kAccountingViolations[] = {
    {"packet nobody built", [](PacketAccounting& a) { a.Dequeued(Sector(Press()).data(), 5); },
     "a packet nobody built"},
    {"out of order",
     [](PacketAccounting& a) {
       // Two packets wait. Taking off the second while the first is still queued breaks the order.
       a.Built(Press(), true, 0);
       a.Built(Release(), true, 0);
       a.Dequeued(Sector(Release()).data(), 5);
     },
     "out of order"},
    {"dropped with room", [](PacketAccounting& a) { a.Built(Press(), false, 5); },
     "dropped a packet with room"},
    {"kept while two wait",
     [](PacketAccounting& a) {
       // Two packets may wait. A third has to be reported as dropped, so the true passed with it
       // is the violation.
       a.Built(Press(), true, 0);
       a.Built(Press(), true, 0);
       a.Built(Release(), true, 5);
     },
     "kept a packet while two waited"},
    {"written but never handed out",
     [](PacketAccounting& a) { a.Written(Sector(Press()).data(), true, 5); }, "did not hand out"},
    {"taken off and never written",
     [](PacketAccounting& a) {
       // The press is taken off but no write is reported for it. This comes to light when the next
       // packet is taken off at 5.
       a.Built(Press(), true, 0);
       a.Built(Release(), true, 0);
       a.Dequeued(Sector(Press()).data(), 0);
       a.Dequeued(Sector(Release()).data(), 5);
     },
     "went missing"},
    {"the box logged another count",
     [](PacketAccounting& a) {
       a.Built(Press(), true, 0);
       a.Dequeued(Sector(Press()).data(), 0);
       a.Written(Sector(Press()).data(), true, 0);
       // The box claims 2 packets although one write succeeded.
       a.ProgramEnded(2, 5);
     },
     "the box logged 2 packets, 1 reached it"},
};

TEST_F(PacketAccountingTest, ReportsEachViolation) {
  for (const AccountingViolation& violation : kAccountingViolations) {
    SCOPED_TRACE(violation.name);
    // A new log and checker for each history, so that first() belongs to this violation and no
    // waiting packets carry over.
    FailureLog log;
    PacketAccounting accounting(log);
    violation.history(accounting);
    ASSERT_TRUE(log.failed());
    EXPECT_EQ(log.first()->invariant, "packet accounting");
    EXPECT_NE(log.first()->detail.find(violation.expected), std::string::npos)
        << log.first()->detail;
    EXPECT_EQ(log.first()->time_ms, 5);
  }
}

TEST_F(PacketAccountingTest, ReportsNonZeroBytesAfterThePacket) {
  accounting_.Built(Press(), true, 0);
  std::array<std::uint8_t, 15> sector = Sector(Press());
  // Byte 13 is the middle one of the three bytes behind the packet that must stay zero.
  sector[13] = 1;
  accounting_.Dequeued(sector.data(), 0);
  ASSERT_TRUE(log_.failed());
  EXPECT_NE(log_.first()->detail.find("bytes 12 to 14"), std::string::npos);
}

TEST(HeldButtonCheckTest, ATouchWithItsReleaseAndAPressWithinTheRepeatPass) {
  FailureLog log;
  HeldButtonCheck check(log);
  check.FingerDown(0);
  check.TouchPacketBuilt(Press(), 0);
  check.TouchPacketBuilt(Press(), 270);  // the repeat
  check.TouchPacketBuilt(Release(), 300);
  check.FingerUp(300);
  check.TouchPacketBuilt(Status(0xA1), 2000);  // not a touch packet
  EXPECT_FALSE(log.failed());
  // The repeat counts as a press of its own; the status packet changes neither number.
  EXPECT_EQ(check.presses(), 2u);
  EXPECT_EQ(check.releases(), 1u);
}

TEST(HeldButtonCheckTest, ReportsATouchThatEndsWithoutItsRelease) {
  FailureLog log;
  HeldButtonCheck check(log);
  check.FingerDown(0);
  check.TouchPacketBuilt(Press(), 0);
  // No release was built during the touch, and the lift of the finger is when that becomes a
  // violation, hence time 100 in the report.
  check.FingerUp(100);
  ASSERT_TRUE(log.failed());
  EXPECT_EQ(log.first()->invariant, "no held button");
  EXPECT_EQ(log.first()->time_ms, 100);
}

TEST(HeldButtonCheckTest, ReportsAPressLaterThanOneRepeatAfterTheFingerLeft) {
  FailureLog log;
  HeldButtonCheck check(log);
  check.FingerDown(0);
  check.TouchPacketBuilt(Release(), 50);
  check.FingerUp(50);
  // The limit is inclusive: a press exactly one repeat, 270 ms, after the finger left still
  // passes. The next one, two repeats after it, is reported as 540 ms.
  check.TouchPacketBuilt(Press(), 50 + kTouchRepeatMs);  // still the touch's last repeat
  EXPECT_FALSE(log.failed());
  check.TouchPacketBuilt(Press(), 50 + 2 * kTouchRepeatMs);
  ASSERT_TRUE(log.failed());
  EXPECT_NE(log.first()->detail.find("540 ms after"), std::string::npos) << log.first()->detail;
}

TEST(HeldButtonCheckTest, ToldApartPacketFamilies) {
  EXPECT_TRUE(IsTouchPress(Press()));
  EXPECT_FALSE(IsTouchPress(Release()));
  EXPECT_FALSE(IsTouchPress(Status(0xA1)));
  EXPECT_TRUE(IsTouchRelease(Release()));
  // Neither this packet nor a release has bits set in bytes 3 to 8; the trailer tells them apart.
  EXPECT_FALSE(IsTouchRelease(Status(0xA1)));
  // The start-up packet with 0x33 in byte 5 has a trailer: not a press.
  EXPECT_FALSE(IsTouchPress({0xA5, 0xE3, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0x30}));
}

TEST(PollCadenceCheckTest, TicksUpTo300MsApartPassAndEachTouchAllowsItsWait) {
  FailureLog log;
  PollCadenceCheck check(log);
  check.LinkStarted(0);
  check.TickStarted(100);
  // The gap runs from the end of one tick to the start of the next, so the 12400 ms spent inside
  // this tick do not count and 12800 is exactly 300 ms later.
  check.TickEnded(12500);  // a reconnect inside the tick
  check.TickStarted(12800);
  check.TickEnded(12800);
  check.TouchHandled();
  check.TouchHandled();
  // This is 400 ms after the last tick ended, 100 ms over the plain limit. The two handled touches
  // together cover the difference.
  check.Check(13200);
  check.TickStarted(13200);
  check.TickEnded(13200);
  EXPECT_FALSE(log.failed());
  EXPECT_EQ(check.longest_gap_ms(), 400);
}

TEST(PollCadenceCheckTest, ALoadOnTheThreadAllowsItsLengthUntilTheNextTick) {
  FailureLog log;
  PollCadenceCheck check(log);
  check.LinkStarted(0);
  check.ThreadBusy(1000);
  // The usual 300 ms plus the load of 1000 ms allow a tick at 1300 exactly. That tick uses the
  // allowance up, so the next one is due by 1300 + 300 = 1600 and 1601 is late.
  check.TickStarted(1300);
  check.TickEnded(1300);
  EXPECT_FALSE(log.failed());
  check.TickStarted(1601);  // the load counts once
  EXPECT_TRUE(log.failed());
}

TEST(PollCadenceCheckTest, ReportsALateTickAndATickThatNeverCame) {
  {
    FailureLog log;
    PollCadenceCheck check(log);
    check.LinkStarted(0);
    // The count begins when the link starts, so even the first tick can be late, here by 1 ms.
    check.TickStarted(301);
    ASSERT_TRUE(log.failed());
    EXPECT_EQ(log.first()->invariant, "polling never stops");
  }
  {
    FailureLog log;
    PollCadenceCheck check(log);
    check.LinkStarted(0);
    check.TickStarted(30);
    check.TickEnded(30);
    // Check finds a tick that never came without waiting for another one to start: 330 - 30 = 300
    // passes, 331 does not.
    check.Check(330);
    EXPECT_FALSE(log.failed());
    check.Check(331);
    ASSERT_TRUE(log.failed());
    EXPECT_NE(log.first()->detail.find("no poll tick for 301 ms"), std::string::npos);
  }
  {
    FailureLog log;  // no link yet, or the program ended: nothing is due
    PollCadenceCheck check(log);
    check.Check(5000);
    check.LinkStarted(0);
    check.ProgramEnded();
    check.Check(5000);
    EXPECT_FALSE(log.failed());
  }
}

TEST(SettingsRulesTest, ACompleteTemporaryFileStandsInForAMissingOrIncompleteFile) {
  // A default CardFile stands for a missing file. In the four characters U and A switch USB and
  // AUX on, an underscore switches them off, and the digits are the strip colour and the solid
  // pixels: _A10 is AUX on and strip colour 1 with the rest 0.
  const CardFile missing;
  const CardFile complete{CardFile::kRegular, "_A10"};
  struct Case {
    CardFile file;
    CardFile temporary;
    const char* loads;
  };
  // A complete file wins over the temporary one. A file that is missing, too short as U_, too long
  // as U_01x or not a regular file gives way to a complete temporary file. When neither is
  // complete the file is loaded for what it has, so U_ gives U_00, and with no file the result is
  // __00.
  const Case cases[] = {
      {{CardFile::kRegular, "U_01"}, complete, "U_01"},
      {missing, complete, "_A10"},
      {{CardFile::kRegular, "U_"}, complete, "_A10"},
      {{CardFile::kRegular, "U_01x"}, complete, "_A10"},
      {{CardFile::kOther, ""}, complete, "_A10"},
      {{CardFile::kRegular, "U_"}, {CardFile::kRegular, "_A1"}, "U_00"},
      {missing, {CardFile::kRegular, "ua10"}, "__00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.content + " / " + c.temporary.content);
    EXPECT_EQ(Encode(ExpectedStart(c.file, c.temporary)), c.loads);
  }
}

// Keys against the key table: the reply the handler built, the messages it sent and the
// panel it left.
class KeyTableCheckTest : public ::testing::Test {
 public:  // the tables of cases use these
  // Byte 2 carries the prefix 0x30. A reply with a non-zero b9 also gets the trailer byte 0x30;
  // the volume replies use bytes 3 and 5 and leave the last three bytes zero.
  static Packet Reply(std::uint8_t b3, std::uint8_t b5, std::uint8_t b9, std::uint8_t b10) {
    Packet packet{0xA5, 0xE3, 0x30};
    packet[3] = b3;
    packet[5] = b5;
    packet[9] = b9;
    packet[10] = b10;
    if (b9 != 0) packet[11] = 0x30;
    return packet;
  }
  // The panel hidden behind another program: full-panel mode, status-only polling.
  static PanelView Behind() { return PanelView{}; }
  // Differs from Behind in three fields. Keys such as 0x56, 0x82 and 0x83 act differently on the
  // two views, so the tables need both.
  static PanelView InFront() {
    PanelView panel;
    panel.shown = true;
    panel.in_front = true;
    panel.page_polling = 1;
    return panel;
  }
  // Works on its own copy and returns it, which lets a table entry name just the fields that
  // differ from a standard view.
  static PanelView With(PanelView panel, const std::function<void(PanelView&)>& change) {
    change(panel);
    return panel;
  }

  // One key as the handler took it: the panel before, what it built and sent, and how it
  // changed the panel beyond the prefix (0x30 outside standby) and the cleared key code.
  struct Handling {
    std::uint8_t code;
    PanelView before;
    std::vector<Packet> built;
    std::vector<SentMessage> sent;
    // The default suits keys that are answered, or ignored, without a change to the panel.
    std::function<void(PanelView&)> change = [](PanelView&) {};
    bool navigation_in_front = false;
  };

  // Plays one key to the checker in the order it happens: the arrival, the packets built, the
  // messages at their offsets, then the panel as it was left. The key ends with its last message,
  // so one sent after 50 ms makes it end at 1050.
  void Handle(const Handling& handling) {
    constexpr std::int64_t kAt = 1000;
    KeyMoment key;
    key.code = handling.code;
    key.panel = handling.before;
    // On arrival the panel still holds the key code. The view afterwards is made from the
    // unchanged before, where the code is 0, and so shows it as cleared.
    key.panel.key_code = handling.code;
    key.navigation_in_front = handling.navigation_in_front;
    check_.KeyArrived(key, kAt);
    for (const Packet& packet : handling.built) check_.PacketBuilt(packet);
    std::int64_t end = kAt;
    for (const SentMessage& sent : handling.sent) {
      end = kAt + sent.after_ms;
      check_.MessageSent(sent.message, end);
    }
    PanelView after = handling.before;
    // What counts is the state before the key. A key that wakes the panel leaves the prefix as it
    // was, while 0x81, which puts the panel into standby, still sets it.
    if (!after.standby) after.prefix_value = 0x30;
    handling.change(after);
    check_.KeyDone(after, end);
  }

  FailureLog log_;
  KeyTableCheck check_{log_};
};

// In the tables, 0x503 goes out where the panel has something to draw and 0x504 where it is
// blanked.
constexpr unsigned kFrame = 0x503;
constexpr unsigned kBlank = 0x504;

TEST_F(KeyTableCheckTest, KeysHandledAsTheKeyTableSaysPass) {
  using T = KeyTableCheckTest;
  // The order of the entries matters, because the checker carries state from key to key. A
  // repeated 0x52 changes byte 5 from 0x02 to 0x01, and a 0x51 in between ends the repeat. 0x56
  // leaves a navigation flag behind: 0x34 answers 0x08 after a 0x56 with navigation in front, and
  // 0x28 after one that hid the panel.
  const Handling keys[] = {
      {0x37, Behind(), {Reply(0, 0, 0x02, 0xA8)}, {}},
      {0x52, Behind(), {Reply(0x11, 0x02, 0, 0)}, {}},
      {0x52, Behind(), {Reply(0x11, 0x01, 0, 0)}, {}},
      {0x51, Behind(), {Reply(0x88, 0x02, 0, 0)}, {}},
      {0x52, Behind(), {Reply(0x11, 0x02, 0, 0)}, {}},
      {0x56, Behind(), {Reply(0, 0, 0x02, 0xB8)}, {}, [](PanelView&) {}, true},
      {0x34, Behind(), {Reply(0, 0, 0x02, 0x08)}, {}},
      {0x35, Behind(), {Reply(0, 0, 0x02, 0xC8)}, {}},
      // In front: hidden without the blank, the status packets start again.
      {0x56,
       T::With(InFront(), [](PanelView& p) { p.status_packet_counter = 3; }),
       {Reply(0, 0, 0x02, 0x88)},
       {},
       [](PanelView& p) {
         p.shown = p.in_front = false;
         p.page_polling = 0;
         p.status_packet_counter = 0;
       }},
      {0x34, Behind(), {Reply(0, 0, 0x02, 0x28)}, {}},
      // Shown with the remembered USB bit in the reply; the AUX bit is cleared.
      {0x53,
       T::With(Behind(),
               [](PanelView& p) {
                 // The reply below combines 0xA0 with this bit: 0xA0 | 0x08 = 0xA8. The AUX bit
                 // 0x04 does not appear in it.
                 p.remembered_usb_bit = 0x08;
                 p.remembered_aux_bit = 0x04;
               }),
       {Reply(0, 0, 0x03, 0xA8)},
       {{kFrame, 0}},
       [](PanelView& p) {
         p.shown = p.in_front = true;
         p.page_polling = 1;
         p.remembered_aux_bit = 0;
       }},
      {0x82,
       T::With(InFront(), [](PanelView& p) { p.status_packet_counter = 5; }),
       {},
       {{kBlank, 0}},
       [](PanelView& p) {
         p.shown = p.in_front = false;
         p.page_polling = 0;
         p.status_packet_counter = 0;
       }},
      {0x82,
       Behind(),
       {Reply(0, 0, 0x03, 0xA0)},
       {},
       [](PanelView& p) {
         // From behind, 0x82 shows the panel and sends a reply but no message. In front, as in the
         // entry before, it hides the panel with a blank and sends no reply.
         p.shown = p.in_front = true;
         p.page_polling = 1;
       }},
      {0x83,
       T::With(InFront(), [](PanelView& p) { p.repaint_counter = 7; }),
       {},
       {{WM_PAINT, 0}, {kFrame, 50}},
       [](PanelView& p) {
         // The switch to the strip sets both modes and the placement together and restarts the
         // repaint count. The panel stays shown; the repaint goes out at once and the frame 50 ms
         // later.
         p.display_mode = p.drawn_mode = 0;
         p.placement = Placement::kStrip;
         p.repaint_counter = 0;
       }},
      {0x83, Behind(), {}, {}},  // not in front: nothing
      {0x3A,
       T::With(Behind(), [](PanelView& p) { p.shown = true; }),
       {},
       {},
       [](PanelView& p) { p.page_polling = 0; }},
      {0x3A,
       T::With(InFront(), [](PanelView& p) { p.status_packet_counter = 5; }),
       {},
       {{kBlank, 0}},
       [](PanelView& p) {
         // In front, 0x3A hides the panel. When the panel is shown but not in front, as in the
         // entry before, it stops the page polling and leaves the panel shown.
         p.shown = p.in_front = false;
         p.page_polling = 0;
         p.status_packet_counter = 0;
       }},
      {0x81, Behind(), {}, {{kBlank, 50}}, [](PanelView& p) { p.standby = true; }},
      // In standby a key only wakes the panel: hidden in full-panel mode, the repaint shows
      // it; the previous key stays 0x81.
      {0x52,
       T::With(Behind(), [](PanelView& p) { p.standby = true; }),
       {},
       {{WM_PAINT, 0}, {kFrame, 50}},
       [](PanelView& p) {
         // in_front stays false: waking shows the panel without bringing it to the front.
         p.standby = false;
         p.shown = true;
       }},
      {0x52, Behind(), {Reply(0x11, 0x02, 0, 0)}, {}},
      {0x99, Behind(), {}, {}},
  };
  for (const Handling& key : keys) Handle(key);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  // The count confirms that the checker took in every key, so the clean log is not the result of
  // skipped ones.
  EXPECT_EQ(check_.keys(), std::size(keys));
}

TEST_F(KeyTableCheckTest, ReportsAKeyHandledOtherwise) {
  using T = KeyTableCheckTest;
  // hidden and strip are the changes that a right hide and a right switch to the strip make. The
  // cases reuse them, so that a case can be wrong in one other respect.
  const auto hidden = [](PanelView& p) {
    p.shown = p.in_front = false;
    p.page_polling = 0;
    p.status_packet_counter = 0;
  };
  const auto strip = [](PanelView& p) {
    p.display_mode = p.drawn_mode = 0;
    p.placement = Placement::kStrip;
    p.repaint_counter = 0;
  };
  struct Case {
    const char* name;
    std::vector<Handling> earlier;  // handled right
    Handling wrong;
    const char* expected;
  };
  // In the first case the second 0x52 is a repeat and should carry 0x01 in byte 5. In the second,
  // the flag left by 0x56 makes 0xC8 the right code for 0x35 and not 0x48.
  const Case cases[] = {
      {"byte 5 for a repeat",
       {{0x52, Behind(), {Reply(0x11, 0x02, 0, 0)}, {}}},
       {0x52, Behind(), {Reply(0x11, 0x02, 0, 0)}, {}},
       "A5 E3 30 11 00 01"},
      {"the navigation flag ignored",
       {{0x56, Behind(), {Reply(0, 0, 0x02, 0xB8)}, {}, [](PanelView&) {}, true}},
       {0x35, Behind(), {Reply(0, 0, 0x02, 0x48)}, {}},
       "02 C8 30"},
      {"a reply to 0x82 in front",
       {},
       {0x82, InFront(), {Reply(0, 0, 0x03, 0xA0)}, {{kBlank, 0}}, hidden},
       "gives no reply"},
      {"no reply to 0x53",
       {},
       {0x53,
        Behind(),
        {},
        {{kFrame, 0}},
        [](PanelView& p) {
          // The message and the panel change are right here, so the missing reply alone must be
          // enough for a report.
          p.shown = p.in_front = true;
          p.page_polling = 1;
        }},
       "gives A5 E3 30 00 00 00 00 00 00 03 A0 30"},
      {"a reply in standby",
       {},
       {0x37,
        T::With(Behind(), [](PanelView& p) { p.standby = true; }),
        {Reply(0, 0, 0x02, 0xA8)},
        {{WM_PAINT, 0}, {kFrame, 50}},
        [](PanelView& p) {
          p.standby = false;
          p.shown = true;
        }},
       "no reply"},
      {"0x83 not in front switches",
       {},
       {0x83, T::With(Behind(), [](PanelView& p) { p.shown = true; }), {}, {}, strip},
       "display mode 0 (wants 1)"},
      {"0x83 in front does not switch",
       {},
       {0x83, InFront(), {}, {{WM_PAINT, 0}, {kFrame, 50}}},
       "display mode 1 (wants 0)"},
      {"0x83 in front leaves the window as the full panel",
       {},
       {0x83,
        InFront(),
        {},
        {{WM_PAINT, 0}, {kFrame, 50}},
        [strip](PanelView& p) {
          // strip sets the right placement and the next line overwrites it, which leaves the
          // placement as the one difference.
          strip(p);
          p.placement = Placement::kFullPanel;
        }},
       "placed as full panel (wants strip)"},
      {"0x83 in front keeps the repaint counter",
       {},
       {0x83,
        T::With(InFront(), [](PanelView& p) { p.repaint_counter = 7; }),
        {},
        {{WM_PAINT, 0}, {kFrame, 50}},
        [strip](PanelView& p) {
          strip(p);
          p.repaint_counter = 7;
        }},
       "repaint counter 7 (wants 0)"},
      {"0x83 in front without the wait",
       {},
       {0x83, InFront(), {}, {{WM_PAINT, 0}, {kFrame, 0}}, strip},
       "0x503 at +50 ms"},
      {"0x3A not in front hides",
       {},
       {0x3A, T::With(Behind(), [](PanelView& p) { p.shown = true; }), {}, {}, hidden},
       "shown no (wants yes)"},
      {"0x3A in front leaves the status-packet counter",
       {},
       {0x3A,
        T::With(InFront(), [](PanelView& p) { p.status_packet_counter = 5; }),
        {},
        {{kBlank, 0}},
        [hidden](PanelView& p) {
          // hidden clears the counter; putting the 5 back makes it the one field that is wrong.
          hidden(p);
          p.status_packet_counter = 5;
        }},
       "status-packet counter 5 (wants 0)"},
      {"0x82 in front hides without the blank",
       {},
       {0x82, InFront(), {}, {}, hidden},
       "the key table gives 0x504 at +0 ms"},
      {"0x56 in front hides with the blank",
       {},
       {0x56, InFront(), {Reply(0, 0, 0x02, 0x88)}, {{kBlank, 0}}, hidden},
       "the key table gives none"},
      {"0x56 in front leaves the panel shown",
       {},
       {0x56, InFront(), {Reply(0, 0, 0x02, 0x88)}, {}, [](PanelView& p) { p.page_polling = 0; }},
       "shown yes (wants no)"},
      {"0x53 leaves the polling status-only",
       {},
       {0x53,
        Behind(),
        {Reply(0, 0, 0x03, 0xA0)},
        {{kFrame, 0}},
        [](PanelView& p) { p.shown = p.in_front = true; }},
       "page polling 0 (wants 1)"},
      {"0x81 blanks without the wait",
       {},
       {0x81, Behind(), {}, {{kBlank, 0}}, [](PanelView& p) { p.standby = true; }},
       "0x504 at +50 ms"},
      {"the wake-up without its frame",
       {},
       {0x52,
        T::With(Behind(), [](PanelView& p) { p.standby = true; }),
        {},
        {{WM_PAINT, 0}},
        [](PanelView& p) {
          // The panel ends as a right wake-up leaves it, but the 0x503 due 50 ms after the repaint
          // is not sent.
          p.standby = false;
          p.shown = true;
        }},
       "WM_PAINT at +0 ms, 0x503 at +50 ms"},
      {"the key code left set",
       {},
       {0x37, Behind(), {Reply(0, 0, 0x02, 0xA8)}, {}, [](PanelView& p) { p.key_code = 0x37; }},
       "key code 55 (wants 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is assigned a new value and stays the same object, because check_ goes on reporting
    // into it. ProgramEnded makes the checker forget the keys of the case before, which would
    // otherwise influence the replies it wants.
    log_ = FailureLog();
    check_.ProgramEnded();
    for (const Handling& key : c.earlier) Handle(key);
    // The earlier keys are handled right, so a failure has to come from the last key of the case.
    ASSERT_FALSE(log_.failed()) << log_.first()->detail;
    Handle(c.wrong);
    ASSERT_TRUE(log_.failed());
    EXPECT_EQ(log_.first()->invariant, "key table");
    EXPECT_NE(log_.first()->detail.find(c.expected), std::string::npos) << log_.first()->detail;
  }
}

// The poll cycle's repaint requests for a still display.
class RepaintCadenceCheckTest : public ::testing::Test {
 public:  // the table of violations drives it through lambdas
  // One tick: a changed frame drawn in it or not, the repaint requests after its re-arm,
  // and the counter it leaves (by default the one a right tick leaves).
  void Tick(bool changed_frame, int requests, std::optional<std::uint32_t> left = {}) {
    // Before Rearmed, a frame-ready message means a changed frame and restarts the counter. After
    // it, the message is a repaint request for a still display and leaves the counter alone.
    // Either way a right tick then adds one.
    check_.TickStarted(counter_, 0);
    if (changed_frame) {
      check_.FrameReadySent();
      counter_ = 0;
    }
    check_.Rearmed();
    for (int i = 0; i < requests; ++i) check_.FrameReadySent();
    counter_ = left.value_or(counter_ + 1);
    check_.TickEnded(counter_, 0);
  }

  std::uint32_t counter_ = 0;
  FailureLog log_;
  RepaintCadenceCheck check_{log_};
};

TEST_F(RepaintCadenceCheckTest, AStillDisplayAsksFromTheEleventhTickOnAtEveryTick) {
  // A request is due when the counter is already 10 as a tick starts. It begins at 0 and grows by
  // one per tick, so the eleventh tick is the first to ask. Ticks 11 to 14 make 4 requests, and
  // the one after the changed frame is the fifth.
  for (int tick = 1; tick <= 10; ++tick) Tick(false, 0);
  for (int tick = 11; tick <= 14; ++tick) Tick(false, 1);
  Tick(true, 0);  // a changed frame starts the count again
  for (int tick = 2; tick <= 10; ++tick) Tick(false, 0);
  Tick(false, 1);
  counter_ = 0;  // the UI repainted between two ticks
  for (int tick = 1; tick <= 10; ++tick) Tick(false, 0);
  check_.TickStarted(counter_, 0);  // a key switched the mode inside the tick
  // The counter stood at 10 when this tick began, so a request would be due. The key handled
  // inside the tick lifts that, and the count starts over at 1.
  check_.KeyHandled(0);
  check_.Rearmed();
  counter_ = 1;
  check_.TickEnded(counter_, 0);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  EXPECT_EQ(check_.still_repaints(), 5u);
}

TEST_F(RepaintCadenceCheckTest, ReportsRepaintsAskedTooEarlyTooOftenOrNever) {
  struct Case {
    const char* name;
    std::function<void(RepaintCadenceCheckTest&)> ticks;
    const char* expected;
  };
  const Case cases[] = {
      {"every tick", [](auto& t) { t.Tick(false, 1); },
       "1 ticks after the last repaint asked for 1"},
      {"on the tenth",
       [](auto& t) {
         // Nine quiet ticks bring the counter to 9, so the tenth asks one tick too soon.
         for (int tick = 1; tick <= 9; ++tick) t.Tick(false, 0);
         t.Tick(false, 1);
       },
       "10 ticks after"},
      {"never",
       [](auto& t) {
         // Ten quiet ticks are right; the eleventh had to ask.
         for (int tick = 1; tick <= 11; ++tick) t.Tick(false, 0);
       },
       "11 ticks after the last repaint asked for 0"},
      {"every eleventh: the counter reset by its own request",
       [](auto& t) {
         for (int tick = 1; tick <= 10; ++tick) t.Tick(false, 0);
         // A request must leave the counter running, from 10 to 11. Here the tick leaves 0.
         t.Tick(false, 1, 0);
       },
       "the repaint counter is 0 after a poll tick, wants 11"},
      {"twice in one tick",
       [](auto& t) {
         for (int tick = 1; tick <= 10; ++tick) t.Tick(false, 0);
         t.Tick(false, 2);
       },
       "asked for 2"},
      {"the counter raised between ticks",
       [](auto& t) {
         t.Tick(false, 0);
         // Between two ticks the counter may drop to 0, as it does when the UI repaints, but a
         // rise is a violation.
         t.counter_ = 5;
         t.Tick(false, 0);
       },
       "went from 1 to 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_ = FailureLog();
    // The checker and the counter start over together; a counter that differed from the one last
    // seen could be reported as changed between ticks.
    check_.ProgramEnded();
    counter_ = 0;
    c.ticks(*this);
    ASSERT_TRUE(log_.failed());
    EXPECT_EQ(log_.first()->invariant, "still display repaint");
    EXPECT_NE(log_.first()->detail.find(c.expected), std::string::npos) << log_.first()->detail;
  }
}

// Timers followed from their arming, late ones included.
TEST(LateTimerCheckTest, ALateTickFiresOnceAndTheNextCountsFromIt) {
  FailureLog log;
  LateTimerCheck check(log);
  const TimerName poll{7, 20};
  const TimerName status{8, 1};
  // The arguments are the timer, the delay it was armed with, the interval it should have and the
  // time.
  check.Armed(poll, 30, 30, 0);
  check.Armed(status, 400, 400, 0);
  check.Fired(poll, 30);
  check.Killed(poll);
  check.Armed(poll, 30, 30, 35);  // re-armed at the end of its work
  // The poll timer was armed again at 35 and is due at 65, so at 64 nothing is overdue.
  check.Idle(64);
  // This tick was due at 400 and comes 1000 ms late. The poll tick after it was due at 65 and
  // comes 1335 ms late, the value latest_ms gives.
  check.Fired(status, 1400);  // the thread was held up for a second: one tick each
  check.Fired(poll, 1400);
  check.Idle(1400);
  check.Fired(status, 1800);  // not re-armed: the platform counts from the late tick
  check.Killed(poll);
  check.Killed(status);
  // Both timers are stopped by now, so an idle thread long after their due times is no violation.
  check.Idle(5000);
  EXPECT_FALSE(log.failed()) << log.first()->detail;
  EXPECT_EQ(check.late_ticks(), 2u);
  EXPECT_EQ(check.latest_ms(), 1335);
}

TEST(LateTimerCheckTest, ReportsABurstAnEarlyOrMissedTickAndAWrongInterval) {
  const TimerName poll{7, 20};
  struct Case {
    const char* name;
    std::function<void(LateTimerCheck&)> history;
    const char* expected;
  };
  const Case cases[] = {
      {"a late tick fires twice",
       [poll](LateTimerCheck& c) {
         c.Armed(poll, 400, 400, 0);
         // The late tick at 1000 moves the next due time to 1400, so a second tick at 1000 is 400
         // ms early.
         c.Fired(poll, 1000);
         c.Fired(poll, 1000);
       },
       "400 ms before it was due"},
      {"the next counts from the missed due time",
       [poll](LateTimerCheck& c) {
         c.Armed(poll, 400, 400, 0);
         c.Fired(poll, 1000);
         // 1200 would fit a count from the missed due time, 400, 800, 1200. Counted from the late
         // tick the next is due at 1400, so this one is 200 ms early.
         c.Fired(poll, 1200);
       },
       "200 ms before"},
      {"fired while stopped",
       [poll](LateTimerCheck& c) {
         c.Armed(poll, 400, 400, 0);
         c.Killed(poll);
         // The time is the one at which the timer was due, but it was stopped before.
         c.Fired(poll, 400);
       },
       "fired while stopped"},
      {"overdue while the thread is idle",
       [poll](LateTimerCheck& c) {
         c.Armed(poll, 400, 400, 0);
         // An idle thread has no tick left to deliver, so a timer due at exactly this time should
         // have fired already.
         c.Idle(400);
       },
       "was due at 400 ms and has not fired"},
      {"armed with the lateness taken off", [poll](LateTimerCheck& c) { c.Armed(poll, 10, 30, 0); },
       "armed with 10 ms, wants 30 ms"},
      {"a timer the panel does not have", [poll](LateTimerCheck& c) { c.Armed(poll, 30, 0, 0); },
       "not a timer of the panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailureLog log;
    LateTimerCheck check(log);
    c.history(check);
    ASSERT_TRUE(log.failed());
    EXPECT_EQ(log.first()->invariant, "late timers fire once");
    EXPECT_NE(log.first()->detail.find(c.expected), std::string::npos) << log.first()->detail;
  }
}

// The ten-sector reads of poll ticks against the page-data decision.
class FrameReadCheckTest : public ::testing::Test {
 protected:
  // One tick under full polling with the link up: the status read's flag, and whether ten
  // sectors were read.
  void Tick(std::uint8_t flag, bool ten, bool accepted = true) {
    // The two flags are full polling and the link being up. The ten-sector read follows the status
    // read within the same tick, so a missing one can be known at TickEnded at the earliest.
    check_.TickStarted(true, true);
    check_.MailboxRead(1, accepted, flag);
    if (ten) check_.MailboxRead(10, true, 0);
    check_.TickEnded(0);
  }

  FailureLog log_;
  FrameReadCheck check_{log_};
};

TEST_F(FrameReadCheckTest, ReadsOnASetFlagAndOnEverySixthIdlePoll) {
  // Three rounds show that the idle count starts again after each forced read.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) Tick(0, false);
    Tick(0, true);
  }
  // A set flag reads and leaves the idle count alone.
  Tick(0, false);
  Tick(0, false);
  // Two idle polls before the set flag and three after it make five, so the fourth after it is the
  // sixth and has to read.
  Tick(1, true);
  Tick(0, false);
  Tick(0, false);
  Tick(0, false);
  Tick(0, true);
  // Status-only polling and a link that is down read no frames and count nothing.
  check_.TickStarted(false, true);
  check_.MailboxRead(1, true, 1);
  check_.TickEnded(0);
  check_.TickStarted(true, false);
  check_.TickEnded(0);
  // A status read the panel did not accept: the count is known again at the next forced read.
  Tick(0, false, false);
  Tick(0, false);
  // After the status read that was not accepted the checker does not hold the panel to a count, so
  // this read passes. It starts the count again, and the sixth idle poll after it must read.
  Tick(0, true);
  for (int i = 0; i < 5; ++i) Tick(0, false);
  Tick(0, true);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
}

TEST_F(FrameReadCheckTest, ReportsAReadOutOfTurn) {
  // In the last case three idle polls before the set flag and three after it make six, so the last
  // tick should have read ten sectors.
  const struct {
    const char* name;
    std::vector<std::pair<std::uint8_t, bool>> ticks;  // flag, ten sectors read
  } cases[] = {
      {"no read on a set flag", {{1, false}}},
      {"a read on the fifth idle poll",
       {{0, false}, {0, false}, {0, false}, {0, false}, {0, true}}},
      {"no read on the sixth",
       {{0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}}},
      {"a set flag taken to reset the count",
       {{0, false}, {0, false}, {0, false}, {1, true}, {0, false}, {0, false}, {0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_ = FailureLog();
    check_.ProgramEnded();
    for (const auto& [flag, ten] : c.ticks) Tick(flag, ten);
    EXPECT_TRUE(log_.failed());
  }
  log_ = FailureLog();
  check_.ProgramEnded();
  check_.TickStarted(false, true);
  check_.MailboxRead(1, true, 0);
  check_.MailboxRead(10, true, 0);
  check_.TickEnded(0);
  EXPECT_TRUE(log_.failed());  // status-only polling read ten sectors
}

TEST(SettingsRulesTest, ExpectedLoadFollowsTheFileRules) {
  struct Case {
    CardFile file;
    const char* loads;
  };
  // A capital U or A switches its setting on and lower case does not. Missing characters load as 0
  // and those after the fourth are ignored. The literal with the zero byte is written in two parts
  // because \011 in one piece would be a single octal escape.
  const Case cases[] = {
      {{CardFile::kRegular, "U_01"}, "U_01"},
      {{CardFile::kRegular, "UA11"}, "UA11"},
      {{CardFile::kRegular, "ua11"}, "__11"},
      {{CardFile::kRegular, "_A"}, "_A00"},
      {{CardFile::kRegular, "UA11xyz"}, "UA11"},
      {{CardFile::kRegular, ""}, "__00"},
      {{CardFile::kMissing, ""}, "__00"},
      {{CardFile::kOther, ""}, "__00"},
      {{CardFile::kRegular, std::string("U\0"
                                        "11",
                                        4)},
       "U_11"},  // a zero byte means 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.content);
    EXPECT_EQ(Encode(ExpectedLoad(c.file)), c.loads);
  }
}

class SettingsCheckTest : public ::testing::Test {
 protected:
  // The file has to be written before ProgramStarting, since what the card holds then is what the
  // started program must show.
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    Write("U_01");
    check_.ProgramStarting();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
  // With saved false just the live values change, as when a setting was toggled and has not been
  // written yet.
  static void Set(Settings& settings, int usb, int aux, int strip, int solid, bool saved) {
    settings.usb_mode = usb;
    settings.aux_mode = aux;
    settings.strip_colour = strip;
    settings.solid_pixels = solid;
    if (saved) {
      settings.saved_usb_mode = usb;
      settings.saved_aux_mode = aux;
      settings.saved_strip_colour = strip;
      settings.saved_solid_pixels = solid;
    }
  }

  // The process id keeps test processes that run at the same time out of each other's directory.
  // file_ is built from dir_, and check_ from log_ and file_, so the order of these members must
  // stay.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("settings-check-" + std::to_string(getpid()));
  std::filesystem::path file_ = dir_ / "qvSET.DAT";
  FailureLog log_;
  SettingsCheck check_{log_, file_};
};

TEST_F(SettingsCheckTest, AStartWithTheCardsValuesAndASaveOfTheSavedCopiesPass) {
  Settings settings;
  Set(settings, 1, 0, 0, 1, true);
  check_.ProgramStarted(settings, 0);
  Set(settings, 1, 1, 0, 1, true);  // a toggle of AUX, saved
  // The file now matches the saved copies, so the checker accepts the new content and counts it as
  // a save.
  Write("UA01");
  check_.Check(settings, 5100);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  EXPECT_EQ(check_.saves(), 1u);
}

TEST_F(SettingsCheckTest, ReportsAStartThatDoesNotShowTheCard) {
  Settings settings;  // all 0, as if the file had not been read
  check_.ProgramStarted(settings, 7);
  ASSERT_TRUE(log_.failed());
  EXPECT_EQ(log_.first()->invariant, "settings");
  EXPECT_NE(log_.first()->detail.find("\"U_01\""), std::string::npos) << log_.first()->detail;
}

TEST_F(SettingsCheckTest, ReportsAFileThatIsNeitherTheOldContentNorTheSavedCopies) {
  struct Case {
    const char* name;
    const char* content;
  };
  // UA11 is well formed, but the old content and the saved copies are both U_01, so it has to be
  // reported like the broken ones.
  const Case cases[] = {{"half written", "U_"}, {"junk", "U_0x"}, {"not the saved copies", "UA11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailureLog log;
    Write("U_01");
    SettingsCheck check(log, file_);
    check.ProgramStarting();
    Settings settings;
    Set(settings, 1, 0, 0, 1, true);
    Write(c.content);
    check.Check(settings, 5100);
    EXPECT_TRUE(log.failed());
  }
}

TEST_F(SettingsCheckTest, AChangeNotOnTheCardOneCheckPeriodLaterIsReported) {
  Settings settings;
  Set(settings, 1, 0, 0, 1, true);
  check_.ProgramStarted(settings, 0);
  Set(settings, 1, 1, 0, 1, false);  // AUX toggled, not saved
  // This check is the first to see the change and starts the period at 1000. The limit is
  // inclusive, so the check 1 ms beyond it is the first to report.
  check_.Check(settings, 1000);
  check_.Check(settings, 1000 + kSettingsSaveDueMs);
  EXPECT_FALSE(log_.failed());
  check_.Check(settings, 1001 + kSettingsSaveDueMs);
  ASSERT_TRUE(log_.failed());
  EXPECT_NE(log_.first()->detail.find("UA01"), std::string::npos) << log_.first()->detail;

  // Toggled back within the period: the card already holds the values.
  FailureLog log;
  SettingsCheck check(log, file_);
  check.ProgramStarting();
  Set(settings, 1, 0, 0, 1, true);
  check.ProgramStarted(settings, 0);
  Set(settings, 1, 1, 0, 1, false);
  check.Check(settings, 1000);
  // The values are back to those on the card before the save is due. The late check at 60000 shows
  // that the pending change was dropped and not merely postponed.
  Set(settings, 1, 0, 0, 1, false);
  check.Check(settings, 2000);
  check.Check(settings, 60000);
  EXPECT_FALSE(log.failed()) << log.first()->detail;
}

TEST_F(SettingsCheckTest, AfterAPowerCutAStartShowsTheOldOrTheNewSettings) {
  const std::string temporary = file_.string() + ".tmp";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> temporary;
    bool reported;
  };
  // nullopt means that the file does not exist, an empty string that it is empty. In the last two
  // cases a start loads __00, which is neither the old U_01 nor the new UA01, so both are
  // reported. A complete temporary file alone is enough to give UA01.
  const Case cases[] = {
      {"old file", "U_01", std::nullopt, false},
      {"new file", "UA01", "UA01", false},
      {"old file, cut temporary file", "U_01", "UA", false},
      {"temporary file only, new", std::nullopt, "UA01", false},
      {"both lost", std::nullopt, "", true},
      {"old file emptied", "", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailureLog log;
    Write("U_01");
    // A temporary file from the case before could otherwise stand in for the file of this one.
    std::filesystem::remove(temporary);
    SettingsCheck check(log, file_);
    check.ProgramStarting();
    Settings settings;
    Set(settings, 1, 0, 0, 1, true);
    check.ProgramStarted(settings, 0);
    Set(settings, 1, 1, 0, 1, true);  // the cut save went on as if it had written UA01
    // From here on the next start may show U_01, which the card held, or UA01, the saved copies.
    check.PowerCut(settings);

    std::filesystem::remove(file_);
    if (c.file) Write(*c.file);
    if (c.temporary) std::ofstream(temporary, std::ios::binary) << *c.temporary;
    check.ProgramStarting();
    // The start is played by the loading rules, so the checker is given the settings that these
    // two files lead to.
    const SettingValues loads = ExpectedStart(ReadCardFile(file_), ReadCardFile(temporary));
    Settings started;
    Set(started, loads.usb_mode, loads.aux_mode, loads.strip_colour, loads.solid_pixels, true);
    check.ProgramStarted(started, 9000);
    EXPECT_EQ(log.failed(), c.reported);
  }
  std::filesystem::remove(temporary);
}

TEST_F(SettingsCheckTest, ReadsWhatTheCardHoldsUnderTheName) {
  EXPECT_EQ(ReadCardFile(file_), (CardFile{CardFile::kRegular, "U_01"}));
  std::filesystem::remove(file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kMissing);
  std::filesystem::create_directory(file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kOther);
  std::filesystem::remove(file_);
  // The target does not exist but the name itself does, so it must count as something other than a
  // regular file and not as missing.
  std::filesystem::create_symlink(dir_ / "elsewhere", file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kOther);
}

}  // namespace
}  // namespace simulation
