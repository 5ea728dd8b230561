/*
 * Drives FactoryUnit directly, feeding it button presses and releases and checking both its
 * getters and the text found in the picture it draws. Time is a plain number in the fixture,
 * handed to the unit with each call, so the tests run without waiting. Adding to that number does
 * not reach the unit by itself: Advance has to run, directly or through the screen helpers, before
 * a getter can show a change caused by time. Steps within a test build on each other, so their
 * order matters.
 */
#include "sim/factory_unit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim_test_support.h"

namespace sim {
namespace {

using testing::FindText;
using testing::LitOutsideColumns;

// First and last rows of the narrow strip, both inclusive.
constexpr int kStripTop = 47;
constexpr int kStripBottom = 104;

// Holds one unit and its time. Tests that run several cases assign a new FactoryUnit between them,
// so that stored presets, volume or source do not leak from one case to the next.
class FactoryUnitTest : public ::testing::Test {
 protected:
  // One touch: press packet now, release `held_ms` later.
  void Tap(UnitButton button, std::int64_t held_ms = 150) {
    unit_.Press(button, now_);
    now_ += held_ms;
    unit_.Release(now_);
    // The gap keeps the next press apart from this release. With the default hold, a tap at 1000
    // releases at 1150 and leaves now_ at 1250.
    now_ += 100;
  }
  // Advance comes first so that scan steps, track changes and timeouts due by now_ are in the
  // picture. This makes Screen more than a read: Shows and ExpectMainLine also move the unit's
  // state forward.
  MonoDisplay Screen() {
    unit_.Advance(now_);
    MonoDisplay display;
    unit_.Render(now_, &display);
    return display;
  }
  bool Shows(std::string_view text, int scale) {
    return FindText(Screen(), text, scale).has_value();
  }
  // The main line must be readable in the narrow strip.
  void ExpectMainLine(std::string_view text) {
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // line.
    const auto at = FindText(Screen(), text, FactoryUnit::kMainScale);
    ASSERT_TRUE(at.has_value()) << text;
    EXPECT_GE(at->y, kStripTop);
    // The -1 turns a height into the last lit row's position: text at row y with height h ends at
    // y + h - 1.
    EXPECT_LE(at->y + kGlyphHeight * FactoryUnit::kMainScale - 1, kStripBottom);
  }

  FactoryUnit unit_;
  std::int64_t now_ = 1000;
};

TEST_F(FactoryUnitTest, StartsOnFmPresetOne) {
  EXPECT_TRUE(unit_.power());
  EXPECT_EQ(unit_.source(), Source::kFm);
  EXPECT_EQ(unit_.frequency_khz(), 88100);
  EXPECT_EQ(unit_.preset(), 1);
  ExpectMainLine("88.1");
  EXPECT_TRUE(Shows("MHZ", 2));
  EXPECT_TRUE(Shows("FM", 1));
  EXPECT_TRUE(Shows("P1", 1));
}

TEST_F(FactoryUnitTest, ShortPresetPressRecallsAtRelease) {
  // The unit cannot recall yet, since the same press may still grow into a store.
  unit_.Press(UnitButton::kPreset3, now_);
  EXPECT_EQ(unit_.frequency_khz(), 88100) << "a preset acts only when released";
  now_ += 300;
  unit_.Release(now_);
  EXPECT_EQ(unit_.frequency_khz(), 95500);
  EXPECT_EQ(unit_.preset(), 3);
  ExpectMainLine("95.5");
  EXPECT_TRUE(Shows("P3", 1));
}

TEST_F(FactoryUnitTest, LongPresetPressStoresTheTunedStation) {
  struct Case {
    const char* name;
    int packets;                    // press packets, 270 ms apart, before the release
    std::int64_t release_after_ms;  // from the last packet
    bool stores;
  };
  // Either of two conditions stores. Six packets span 5 * 270 = 1350 ms and the release comes at
  // 1400, short of 1.5 s, so there the packet count decides. Five packets end at 1130 ms and meet
  // neither condition. The single-packet cases bracket the time limit.
  const Case cases[] = {
      {"held 1.6 s, one packet", 1, 1600, true},
      {"six repeated packets", 6, 50, true},
      {"five repeated packets", 5, 50, false},
      {"held just under 1.5 s", 1, 1499, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit_ = FactoryUnit();
    // Moves off the presets first, so a store (88200) and a recall (95500) give different results.
    Tap(UnitButton::kFileMenuUp);  // 88.2, on no preset
    ASSERT_EQ(unit_.preset(), 0);
    for (int i = 0; i < c.packets; ++i) {
      if (i > 0) now_ += 270;
      unit_.Press(UnitButton::kPreset3, now_);
    }
    now_ += c.release_after_ms;
    unit_.Release(now_);
    if (c.stores) {
      EXPECT_EQ(unit_.preset_frequency_khz(Band::kFm, 3), 88200);
      EXPECT_EQ(unit_.frequency_khz(), 88200);
      EXPECT_EQ(unit_.preset(), 3);
      EXPECT_TRUE(Shows("P3 STORED", 2));
    } else {
      // A press too short to store still acts as a recall, so the station tuned by hand is left
      // and preset 3 keeps its own.
      EXPECT_EQ(unit_.preset_frequency_khz(Band::kFm, 3), 95500);
      EXPECT_EQ(unit_.frequency_khz(), 95500);
    }
  }
}

TEST_F(FactoryUnitTest, StoreHappensOnceWhileHeld) {
  Tap(UnitButton::kSeekUp);
  Tap(UnitButton::kSeekUp);
  // Two seeks have tuned 88100 to 89700 to 91300. The sixth packet arrives 1350 ms after the
  // first, and the loop then adds another 270, so the release comes at 1620.
  for (int i = 0; i < 6; ++i, now_ += 270) unit_.Press(UnitButton::kPreset1, now_);
  EXPECT_EQ(unit_.preset_frequency_khz(Band::kFm, 1), 91300) << "stored while still held";
  unit_.Release(now_);
  EXPECT_EQ(unit_.frequency_khz(), 91300) << "the release after a store recalls nothing";
}

TEST_F(FactoryUnitTest, PowerTogglesAndOffShowsOnlyTheClock) {
  Tap(UnitButton::kPower);
  EXPECT_FALSE(unit_.power());
  const MonoDisplay off = Screen();
  EXPECT_FALSE(FindText(off, "88.1", 3));
  EXPECT_FALSE(FindText(off, "FM", 1));
  // Clock starts at 10:08 at time 0; the colon is lit in the first half of each second.
  now_ = 60'000 * 3 + 200;
  // 180 seconds after 10:08 gives 10:11, and the extra 200 ms falls in the half second when the
  // colon is lit.
  ExpectMainLine("10:11");

  Tap(UnitButton::kVolUp);
  Tap(UnitButton::kFm);
  // 12 is the starting volume, so the VOL press above left no trace.
  EXPECT_EQ(unit_.volume(), 12) << "buttons other than POWER do nothing while off";

  Tap(UnitButton::kPower);
  EXPECT_TRUE(unit_.power());
  ExpectMainLine("88.1");
}

TEST_F(FactoryUnitTest, VolumeBarShowsForAFewSeconds) {
  EXPECT_FALSE(Shows("VOL", 2));
  Tap(UnitButton::kVolUp);
  EXPECT_EQ(unit_.volume(), 13);
  EXPECT_TRUE(unit_.VolumeBarShown(now_));
  const auto label = FindText(Screen(), "VOL", 2);
  ASSERT_TRUE(label.has_value());
  EXPECT_GE(label->y, kStripTop);
  EXPECT_TRUE(Shows("13", 2));
  // The tap already moved now_ 250 ms past the press, so a full bar time from here is beyond the
  // end of the bar.
  now_ += FactoryUnit::kVolumeBarMs;
  EXPECT_FALSE(unit_.VolumeBarShown(now_));
  EXPECT_FALSE(Shows("VOL", 2));
}

TEST_F(FactoryUnitTest, HeldVolumeRepeatsAndStopsAtTheEnds) {
  for (int i = 0; i < 5; ++i, now_ += 270) unit_.Press(UnitButton::kVolDown, now_);
  unit_.Release(now_);
  // Each packet of a held volume button counts: 12 - 5 = 7.
  EXPECT_EQ(unit_.volume(), 7);
  // Presses without releases, as the replies to the VOL keys arrive.
  for (int i = 0; i < 50; ++i) unit_.Press(UnitButton::kVolDown, now_);
  EXPECT_EQ(unit_.volume(), 0);
  for (int i = 0; i < 50; ++i) unit_.Press(UnitButton::kVolUp, now_);
  EXPECT_EQ(unit_.volume(), FactoryUnit::kMaxVolume);
}

TEST_F(FactoryUnitTest, HeldSeekActsOnce) {
  // Unlike volume, seek ignores the repeats: four packets move one station, 88100 to 89700.
  for (int i = 0; i < 4; ++i, now_ += 270) unit_.Press(UnitButton::kSeekUp, now_);
  unit_.Release(now_);
  EXPECT_EQ(unit_.frequency_khz(), 89700);
}

TEST_F(FactoryUnitTest, TuningButtonsMoveTheFrequency) {
  struct Step {
    UnitButton button;
    int frequency_khz;
  };
  // The rows run in order on one unit, and each expected value starts from the row before. A
  // manual step is 100 kHz on FM and 10 kHz on AM, as in 760 to 750. Inserting or moving a row
  // changes the results after it.
  const Step steps[] = {
      {UnitButton::kSeekDown, 106700},   // wraps below the first station
      {UnitButton::kSeekUp, 88100},      // and above the last
      {UnitButton::kFileMenuUp, 88200},  // manual step
      {UnitButton::kFileMenuDown, 88100}, {UnitButton::kFolderUp, 89700},  // next preset
      {UnitButton::kFolderDown, 88100},   {UnitButton::kAm, 610},
      {UnitButton::kSeekUp, 760},         {UnitButton::kFileMenuDown, 750},
      {UnitButton::kFm, 88100},  // each band keeps its own frequency
  };
  for (const Step& step : steps) {
    Tap(step.button);
    EXPECT_EQ(unit_.frequency_khz(), step.frequency_khz) << static_cast<int>(step.button);
  }
  // AM comes back at 750, where it was left before the switch to FM.
  Tap(UnitButton::kAm);
  ExpectMainLine("750");
  EXPECT_TRUE(Shows("KHZ", 2));
}

TEST_F(FactoryUnitTest, ScanStepsEveryFewSecondsUntilAnotherButton) {
  Tap(UnitButton::kScan);
  EXPECT_TRUE(unit_.scanning());
  // The first step comes with the button press itself, not after a dwell.
  EXPECT_EQ(unit_.frequency_khz(), 89700);
  EXPECT_TRUE(Shows("SCAN", 1));
  now_ += FactoryUnit::kScanDwellMs;
  unit_.Advance(now_);
  EXPECT_EQ(unit_.frequency_khz(), 91300);
  Tap(UnitButton::kVolUp);
  EXPECT_TRUE(unit_.scanning()) << "volume does not end the scan";
  // A single Advance has to make up for two dwell times at once.
  now_ += 2 * FactoryUnit::kScanDwellMs;
  unit_.Advance(now_);
  EXPECT_EQ(unit_.frequency_khz(), 95500);
  Tap(UnitButton::kSeekUp);
  EXPECT_FALSE(unit_.scanning());
  // The seek that ends the scan also does its own work, moving from 95500 to the next station.
  EXPECT_EQ(unit_.frequency_khz(), 97100);
  now_ += 3 * FactoryUnit::kScanDwellMs;
  unit_.Advance(now_);
  EXPECT_EQ(unit_.frequency_khz(), 97100);
}

TEST_F(FactoryUnitTest, BestStationMemoryFillsThePresets) {
  // The value before the search differs from the 91300 expected after it, so an unchanged preset 2
  // would fail.
  EXPECT_EQ(unit_.preset_frequency_khz(Band::kFm, 2), 89700);
  Tap(UnitButton::kBsm);
  // Listed by preset number, so presets fill in order of frequency and not of strength.
  const int expected[] = {88100, 91300, 95500, 98700, 101900, 105100};  // six strongest
  for (int number = 1; number <= 6; ++number) {
    EXPECT_EQ(unit_.preset_frequency_khz(Band::kFm, number), expected[number - 1]);
  }
  // The search works on the band in use, so AM must be selected before the second run.
  Tap(UnitButton::kAm);
  Tap(UnitButton::kBsm);
  const int expected_am[] = {610, 760, 880, 1010, 1130, 1410};
  for (int number = 1; number <= 6; ++number) {
    EXPECT_EQ(unit_.preset_frequency_khz(Band::kAm, number), expected_am[number - 1]);
  }
  EXPECT_EQ(unit_.frequency_khz(), 610);
  EXPECT_TRUE(Shows("BSM", 2));
}

TEST_F(FactoryUnitTest, CdPlaysAndCountsTime) {
  Tap(UnitButton::kCd);
  ExpectMainLine("TRACK 01");
  const std::int64_t start = unit_.track_elapsed_ms();
  // Needed for the text below: 65 seconds plus a start under one second still reads 01:05, while a
  // later start could read 01:06.
  ASSERT_LT(start, 1000);
  now_ += 65'000;
  EXPECT_TRUE(Shows("F1  01:05", 2));
  EXPECT_EQ(unit_.track_elapsed_ms(), start + 65'000);
  // Playing past the end of the track starts the next one.
  now_ += FactoryUnit::TrackLengthMs(1);
  unit_.Advance(now_);
  EXPECT_EQ(unit_.track(), 2);
  // Adding exactly the length of track 1 leaves the same position in track 2: the time past the
  // track's end is carried over, not dropped.
  EXPECT_EQ(unit_.track_elapsed_ms(), start + 65'000);
  ExpectMainLine("TRACK 02");
}

TEST_F(FactoryUnitTest, CdTrackAndFolderButtons) {
  Tap(UnitButton::kCd);
  Tap(UnitButton::kSeekUp);
  EXPECT_EQ(unit_.track(), 2);
  now_ += 10'000;
  // SEEK down depends on the position. Ten seconds in, it restarts track 2; pressed again right
  // after, it goes back to track 1; from track 1 it wraps to the last.
  Tap(UnitButton::kSeekDown);
  EXPECT_EQ(unit_.track(), 2) << "SEEK down late in a track restarts it";
  EXPECT_LT(unit_.track_elapsed_ms(), 1000);
  Tap(UnitButton::kSeekDown);
  EXPECT_EQ(unit_.track(), 1);
  Tap(UnitButton::kSeekDown);
  EXPECT_EQ(unit_.track(), FactoryUnit::kTrackCount);

  Tap(UnitButton::kFileMenuUp);
  Tap(UnitButton::kFileMenuUp);
  EXPECT_EQ(unit_.track(), FactoryUnit::kTrackCount) << "browsing does not change the track";
  // Two steps up from the last track wrap past 1 to 2. The main line shows the browsed track while
  // track() still gives the playing one, until ENTER starts it.
  ExpectMainLine("TRACK 02");
  Tap(UnitButton::kEnter);
  EXPECT_EQ(unit_.track(), 2);

  Tap(UnitButton::kFolderUp);
  EXPECT_EQ(unit_.folder(), 2);
  EXPECT_EQ(unit_.track(), 1);
  Tap(UnitButton::kFolderDown);
  // The first press goes from folder 2 to 1 and the second wraps to the last folder.
  Tap(UnitButton::kFolderDown);
  EXPECT_EQ(unit_.folder(), FactoryUnit::kFolderCount);
}

TEST_F(FactoryUnitTest, EjectAndReload) {
  Tap(UnitButton::kCd);
  Tap(UnitButton::kEject);
  EXPECT_FALSE(unit_.disc_loaded());
  ExpectMainLine("NO DISC");
  EXPECT_TRUE(Shows("EJECT", 2));
  Tap(UnitButton::kFm);
  // The same button loads the disc again when none is in. FM is chosen first so that the change of
  // source to CD can be seen.
  Tap(UnitButton::kEject);
  EXPECT_TRUE(unit_.disc_loaded());
  EXPECT_EQ(unit_.source(), Source::kCd) << "a disc going in starts playing";
  ExpectMainLine("TRACK 01");
}

TEST_F(FactoryUnitTest, AuxInfoSetupAndMute) {
  Tap(UnitButton::kAux);
  ExpectMainLine("AUX");
  EXPECT_TRUE(Shows("AUX INPUT", 2));
  Tap(UnitButton::kFm);

  // INFO switches the line under the frequency from the scrolling text to the name.
  EXPECT_FALSE(Shows("METRO 88", 2));
  Tap(UnitButton::kInfo);
  EXPECT_TRUE(Shows("METRO 88", 2));

  Tap(UnitButton::kSetup);
  // The first SETUP press opens the menu at bass and the next one moves on to treble. FILE MENU
  // changes whichever setting is shown.
  EXPECT_TRUE(Shows("BASS +0", 2));
  Tap(UnitButton::kFileMenuUp);
  EXPECT_TRUE(Shows("BASS +1", 2));
  EXPECT_EQ(unit_.frequency_khz(), 88100) << "FILE MENU adjusts the setting, not the tuner";
  Tap(UnitButton::kSetup);
  Tap(UnitButton::kFileMenuDown);
  EXPECT_TRUE(Shows("TREBLE -1", 2));
  Tap(UnitButton::kEnter);
  EXPECT_FALSE(unit_.setup_open());
  Tap(UnitButton::kSetup);
  now_ += FactoryUnit::kSetupMs;
  unit_.Advance(now_);
  EXPECT_FALSE(unit_.setup_open()) << "setup closes by itself";

  Tap(UnitButton::kTopBar);
  EXPECT_TRUE(unit_.muted());
  EXPECT_TRUE(Shows("MUTE", 2));
  // Volume up also ends the mute.
  Tap(UnitButton::kVolUp);
  EXPECT_FALSE(unit_.muted());
}

TEST_F(FactoryUnitTest, DisplayIsAliveOverTime) {
  // FM: the station's text scrolls.
  const MonoDisplay before = Screen();
  now_ += FactoryUnit::kScrollStepMs;
  EXPECT_FALSE(Screen() == before);
  // Standing still in time, nothing moves.
  EXPECT_TRUE(Screen() == Screen());
  // CD: the play time counts.
  Tap(UnitButton::kCd);
  Tap(UnitButton::kInfo);
  Tap(UnitButton::kInfo);
  // Lies ahead of the current time, so the unit's time still runs forward.
  now_ = 1'000'000;
  const MonoDisplay cd = Screen();
  now_ += 1000;
  EXPECT_FALSE(Screen() == cd);
}

TEST_F(FactoryUnitTest, EverythingStaysInsideTheMirroredColumns) {
  // The scenes reach the unit through `this`, so they act on the new one assigned before each run.
  // The empty scene covers the start screen.
  const std::function<void()> scenes[] = {
      [] {},
      [this] { Tap(UnitButton::kPreset6); },
      [this] { Tap(UnitButton::kVolUp); },
      [this] { Tap(UnitButton::kScan); },
      [this] { Tap(UnitButton::kTopBar); },
      [this] {
        Tap(UnitButton::kAm);
        Tap(UnitButton::kSeekDown);
      },
      [this] {
        Tap(UnitButton::kCd);
        now_ += 100'000;
      },
      [this] {
        Tap(UnitButton::kCd);
        Tap(UnitButton::kFileMenuUp);
      },
      [this] {
        Tap(UnitButton::kCd);
        Tap(UnitButton::kInfo);
      },
      [this] { Tap(UnitButton::kEject); },
      [this] { Tap(UnitButton::kAux); },
      [this] {
        Tap(UnitButton::kSetup);
        Tap(UnitButton::kSetup);
        Tap(UnitButton::kSetup);
      },
      [this] { Tap(UnitButton::kPower); },
  };
  int scene_number = 0;
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene_number++);
    unit_ = FactoryUnit();
    now_ = 1000;
    scene();
    // Watches about 13 seconds of each scene, so scrolling text and timeouts are covered too.
    // Since 337 shares no factor with 1000, the 40 samples fall at 40 different points within a
    // second and catch both halves of a blink.
    for (int step = 0; step < 40; ++step, now_ += 337) {
      ASSERT_EQ(LitOutsideColumns(Screen(), FactoryUnit::kLeft, FactoryUnit::kRight), 0)
          << "at " << now_;
    }
  }
}

TEST_F(FactoryUnitTest, KeyRepliesAreNoted) {
  unit_.KeyReply(0xB8, now_);
  unit_.KeyReply(0x28, now_);
  // Two replies at the same moment both count, and the later code is the one kept.
  EXPECT_EQ(unit_.key_replies(), 2);
  EXPECT_EQ(unit_.last_key_reply(), 0x28);
}

}  // namespace
}  // namespace sim
