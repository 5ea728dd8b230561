// Each invariant checker on made-up histories: the rules it must accept, and the violations
// it must report.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "simulation/held_button_check.h"
#include "simulation/packet_accounting.h"
#include "simulation/poll_cadence_check.h"
#include "simulation/settings_check.h"

namespace simulation {
namespace {

Packet Status(std::uint8_t code) { return {0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0x03, code, 0x30}; }
Packet Press() { return {0xA5, 0xE3, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0}; }
Packet Release() { return {0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// The sector a packet goes out in: the packet, then three zero bytes.
std::array<std::uint8_t, 15> Sector(const Packet& packet) {
  std::array<std::uint8_t, 15> sector{};
  std::copy(packet.begin(), packet.end(), sector.begin());
  return sector;
}

class PacketAccountingTest : public ::testing::Test {
 protected:
  // Built, taken off and written, as one poll tick sends a packet.
  void Send(const Packet& packet, bool ok = true) {
    accounting_.Dequeued(Sector(packet).data(), 0);
    accounting_.Written(Sector(packet).data(), ok, 0);
  }

  FailureLog log_;
  PacketAccounting accounting_{log_};
};

TEST_F(PacketAccountingTest, AcceptsTheQueueRulesAndCountsEachKind) {
  accounting_.Built(Status(0xA1), true, 0);
  accounting_.Built(Status(0xA5), true, 0);
  accounting_.Built(Status(0xA9), false, 0);  // two wait: the staging slot, dropped
  Send(Status(0xA1));
  Send(Status(0xA5), false);  // lost with the failed write
  accounting_.Built(Press(), true, 0);
  accounting_.ProgramEnded(1, 0);  // the press ends with its program

  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  const PacketCounts& counts = accounting_.counts();
  EXPECT_EQ(counts.built, 4u);
  EXPECT_EQ(counts.received, 1u);
  EXPECT_EQ(counts.dropped_queue_full, 1u);
  EXPECT_EQ(counts.lost_failed_write, 1u);
  EXPECT_EQ(counts.lost_program_end, 1u);
}

struct AccountingViolation {
  const char* name;
  void (*history)(PacketAccounting&);
  const char* expected;
};

const AccountingViolation kAccountingViolations[] = {
    {"packet nobody built", [](PacketAccounting& a) { a.Dequeued(Sector(Press()).data(), 5); },
     "a packet nobody built"},
    {"out of order",
     [](PacketAccounting& a) {
       a.Built(Press(), true, 0);
       a.Built(Release(), true, 0);
       a.Dequeued(Sector(Release()).data(), 5);
     },
     "out of order"},
    {"dropped with room", [](PacketAccounting& a) { a.Built(Press(), false, 5); },
     "dropped a packet with room"},
    {"kept while two wait",
     [](PacketAccounting& a) {
       a.Built(Press(), true, 0);
       a.Built(Press(), true, 0);
       a.Built(Release(), true, 5);
     },
     "kept a packet while two waited"},
    {"written but never handed out",
     [](PacketAccounting& a) { a.Written(Sector(Press()).data(), true, 5); }, "did not hand out"},
    {"taken off and never written",
     [](PacketAccounting& a) {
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
       a.ProgramEnded(2, 5);
     },
     "the box logged 2 packets, 1 reached it"},
};

TEST_F(PacketAccountingTest, ReportsEachViolation) {
  for (const AccountingViolation& violation : kAccountingViolations) {
    SCOPED_TRACE(violation.name);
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
  EXPECT_EQ(check.presses(), 2u);
  EXPECT_EQ(check.releases(), 1u);
}

TEST(HeldButtonCheckTest, ReportsATouchThatEndsWithoutItsRelease) {
  FailureLog log;
  HeldButtonCheck check(log);
  check.FingerDown(0);
  check.TouchPacketBuilt(Press(), 0);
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
  EXPECT_FALSE(IsTouchRelease(Status(0xA1)));
  // The start-up packet with 0x33 in byte 5 has a trailer: not a press.
  EXPECT_FALSE(IsTouchPress({0xA5, 0xE3, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0x30}));
}

TEST(PollCadenceCheckTest, TicksUpTo300MsApartPassAndEachTouchAllowsItsWait) {
  FailureLog log;
  PollCadenceCheck check(log);
  check.LinkStarted(0);
  check.TickStarted(100);
  check.TickEnded(12500);  // a reconnect inside the tick
  check.TickStarted(12800);
  check.TickEnded(12800);
  check.TouchHandled();
  check.TouchHandled();
  check.Check(13200);
  check.TickStarted(13200);
  check.TickEnded(13200);
  EXPECT_FALSE(log.failed());
  EXPECT_EQ(check.longest_gap_ms(), 400);
}

TEST(PollCadenceCheckTest, ReportsALateTickAndATickThatNeverCame) {
  {
    FailureLog log;
    PollCadenceCheck check(log);
    check.LinkStarted(0);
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

TEST(SettingsRulesTest, ExpectedLoadFollowsTheFileRules) {
  struct Case {
    CardFile file;
    const char* loads;
  };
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
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    Write("U_01");
    check_.ProgramStarting();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }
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

TEST_F(SettingsCheckTest, ReadsWhatTheCardHoldsUnderTheName) {
  EXPECT_EQ(ReadCardFile(file_), (CardFile{CardFile::kRegular, "U_01"}));
  std::filesystem::remove(file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kMissing);
  std::filesystem::create_directory(file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kOther);
  std::filesystem::remove(file_);
  std::filesystem::create_symlink(dir_ / "elsewhere", file_);
  EXPECT_EQ(ReadCardFile(file_).kind, CardFile::kOther);
}

}  // namespace
}  // namespace simulation
