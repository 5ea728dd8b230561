/*
 * Simulates a radio and CD unit: button presses change its state, and Render draws that state on a
 * monochrome display. Time comes in as now_ms; Press, Release and KeyReply first call Advance,
 * which catches up playback, scanning and expiring modes, and only then apply their event. Press
 * passes most buttons to Act, while preset buttons are settled between Press and Release by how
 * long they are held. Render changes nothing, so track position and modes appear as the last
 * Advance left them.
 */
#include "sim/factory_unit.h"

#include <algorithm>
#include <cstdio>

#include "sim/pixel_font.h"

namespace sim {
namespace {

constexpr std::string_view kTrackTitles[FactoryUnit::kTrackCount] = {
    "MORNING LIGHT", "OPEN ROAD",   "SLOW RIVER",   "CITY LIGHTS", "BLUE HOUR",  "LONG WAY HOME",
    "SUMMER RAIN",   "NIGHT SHIFT", "PAPER PLANES", "STILL WATER", "NORTH STAR", "LAST CALL"};

constexpr std::string_view kSetupNames[FactoryUnit::kSetupItemCount] = {"BASS", "TREBLE", "BALANCE",
                                                                        "FADE"};
constexpr int kSetupLimit = 5;
constexpr std::int64_t kRestartTrackMs = 3000;  // SEEK down later than this restarts the track
constexpr int kDisplayWidth = FactoryUnit::kRight - FactoryUnit::kLeft + 1;

// Jumps to the opposite end instead of taking a remainder, which suits steps of one: in 1 to 12,
// 13 gives 1 and 0 gives 12.
int Wrap(int value, int first, int last) {
  if (value > last) return first;
  if (value < first) return last;
  return value;
}

// Formats into a fixed buffer; the display never needs long lines.
template <typename... Args>
std::string_view Format(std::array<char, 40>& out, const char* format, Args... args) {
  const int length = std::snprintf(out.data(), out.size(), format, args...);
  // snprintf reports the length the full text would have had, so it is cut to the 39 characters
  // that fit. The view points into `out` and is valid only until that buffer is reused or goes
  // away.
  return std::string_view(out.data(), std::clamp<std::size_t>(length, 0, out.size() - 1));
}

int CenteredX(int width) { return FactoryUnit::kLeft + (kDisplayWidth - width) / 2; }

}  // namespace

FactoryUnit::FactoryUnit(const Options& options)
    : power_(options.power), source_(options.source), clock_start_ms_(options.clock_start_ms) {
  // CD and AUX leave the band at its default; it decides where a preset button returns to.
  if (source_ == Source::kAm) band_ = Band::kAm;
  presets_[static_cast<int>(Band::kFm)] = {88100, 89700, 95500, 97100, 100300, 106700};
  presets_[static_cast<int>(Band::kAm)] = {610, 760, 1010, 1280, 1410, 1590};
  // Each band starts on its own first preset.
  frequency_khz_ = {presets_[0][0], presets_[1][0]};
}

// Derived from the frequency, not remembered: seeking onto a stored frequency also counts as being
// on that preset. With duplicates the lowest number wins, and 0 means no match.
int FactoryUnit::preset() const {
  const auto& presets = presets_[static_cast<int>(band_)];
  for (int i = 0; i < kPresetCount; ++i) {
    if (presets[i] == frequency_khz()) return i + 1;
  }
  return 0;
}

// Made-up lengths between 150 and 269 seconds: track 1 gives 150 + 37 = 187 s, track 4 gives 150 +
// 148 % 120 = 178 s. They are never zero, which the loop in Advance needs in order to end.
std::int64_t FactoryUnit::TrackLengthMs(int track) {
  return (150 + (track * 37) % 120) * std::int64_t{1000};
}

// Expects one call per packet while a button is held; the same button again without a Release
// counts as a repeat. A different button starts a new hold, and a preset press still pending is
// then dropped without a recall.
void FactoryUnit::Press(UnitButton button, std::int64_t now_ms) {
  Advance(now_ms);
  const bool repeat = button == held_button_;
  if (!repeat) {
    held_button_ = button;
    held_since_ms_ = now_ms;
    held_packets_ = 0;
    held_stored_ = false;
  }
  ++held_packets_;
  if (const int number = PresetNumber(button); number != 0) {
    // Either enough packets or enough time makes a long press. held_stored_ keeps later packets of
    // the same hold from storing again.
    if (!held_stored_ &&
        (held_packets_ >= kLongPressPackets || now_ms - held_since_ms_ >= kLongPressMs)) {
      StorePreset(number, now_ms);
      held_stored_ = true;
    }
    // A short preset press does nothing yet; Release decides whether it was a recall.
    return;
  }
  const bool repeats = button == UnitButton::kVolUp || button == UnitButton::kVolDown ||
                       button == UnitButton::kFileMenuUp || button == UnitButton::kFileMenuDown;
  // Volume and FILE MENU act on every packet of a hold, the rest only on the first. Otherwise
  // holding POWER would keep toggling it.
  if (!repeat || repeats) Act(button, now_ms);
}

void FactoryUnit::Release(std::int64_t now_ms) {
  Advance(now_ms);
  // No recall follows a hold that has already stored. With no button held the number is 0 and
  // nothing happens.
  if (const int number = PresetNumber(held_button_); number != 0 && !held_stored_) {
    // Covers a hold that lasted long enough although no later packet came to trigger the store in
    // Press.
    if (now_ms - held_since_ms_ >= kLongPressMs) {
      StorePreset(number, now_ms);
    } else {
      RecallPreset(number, now_ms);
    }
  }
  // Makes the next packet a new press even if it carries the same button.
  held_button_ = UnitButton::kNone;
}

// The reply is only counted and remembered; it does not affect what is drawn.
void FactoryUnit::KeyReply(std::uint8_t sub_code, std::int64_t now_ms) {
  Advance(now_ms);
  ++key_replies_;
  last_key_reply_ = sub_code;
}

void FactoryUnit::Advance(std::int64_t now_ms) {
  // A negative value marks the first call, which sets the starting point and counts no elapsed
  // time.
  if (last_advance_ms_ < 0) last_advance_ms_ = now_ms;
  // A time earlier than the last one counts as no time passing, and the clock is not moved back.
  const std::int64_t elapsed = std::max<std::int64_t>(0, now_ms - last_advance_ms_);
  last_advance_ms_ = std::max(last_advance_ms_, now_ms);
  // Comes after the time base is updated, so the time spent switched off is not added to the track
  // when power returns.
  if (!power_) return;
  if (source_ == Source::kCd && disc_loaded_) {
    track_elapsed_ms_ += elapsed;
    // Loops because one long gap can span several tracks. With track 1 (187 s) at 186 s, 2 s more
    // leads to track 2 at 1 s.
    while (track_elapsed_ms_ >= TrackLengthMs(track_)) {
      track_elapsed_ms_ -= TrackLengthMs(track_);
      track_ = Wrap(track_ + 1, 1, kTrackCount);
      scroll_epoch_ms_ = now_ms;
    }
  }
  // Steps are run at their due times, not at now_ms, so a late call makes up each missed step and
  // the rhythm does not drift.
  while (scanning_ && now_ms >= scan_next_ms_) {
    ScanStep(scan_next_ms_);
    scan_next_ms_ += kScanDwellMs;
  }
  if (setup_open_ && now_ms >= setup_until_ms_) setup_open_ = false;
  if (browsing_ && now_ms >= browse_until_ms_) browsing_ = false;
}

// Applies one button action. Advance must already have run for now_ms, or an expired setup or
// browse mode would still take the button.
void FactoryUnit::Act(UnitButton button, std::int64_t now_ms) {
  // Handled ahead of the power check because it is the one button that works while the unit is
  // off. Scanning, setup and browsing do not survive the switch.
  if (button == UnitButton::kPower) {
    power_ = !power_;
    scanning_ = false;
    setup_open_ = false;
    browsing_ = false;
    return;
  }
  if (!power_) return;
  // Any other button ends a scan. SCAN itself must be in this list: its case reads scanning_ to
  // stop, and clearing the flag here would make a second press start over.
  const bool keeps_scan = button == UnitButton::kScan || button == UnitButton::kVolUp ||
                          button == UnitButton::kVolDown || button == UnitButton::kInfo ||
                          button == UnitButton::kTopBar;
  if (!keeps_scan) scanning_ = false;
  std::array<char, 40> text;
  switch (button) {
    case UnitButton::kVolUp:
    case UnitButton::kVolDown:
      // A volume press ends mute even when the volume is already at its limit.
      muted_ = false;
      volume_ = std::clamp(volume_ + (button == UnitButton::kVolUp ? 1 : -1), 0, kMaxVolume);
      volume_bar_until_ms_ = now_ms + kVolumeBarMs;
      break;
    case UnitButton::kSeekUp:
    case UnitButton::kSeekDown: {
      const int direction = button == UnitButton::kSeekUp ? 1 : -1;
      if (IsRadio()) {
        Tune(NextStation(band_, frequency_khz(), direction), now_ms);
      } else if (source_ == Source::kCd && disc_loaded_) {
        ChangeTrack(direction, now_ms);
      }
      break;
    }
    case UnitButton::kFileMenuUp:
    case UnitButton::kFileMenuDown: {
      const int direction = button == UnitButton::kFileMenuUp ? 1 : -1;
      // An open setup takes these buttons first, whatever the source, and each change extends its
      // time.
      if (setup_open_) {
        int& value = setup_values_[setup_item_];
        value = std::clamp(value + direction, -kSetupLimit, kSetupLimit);
        setup_until_ms_ = now_ms + kSetupMs;
      } else if (IsRadio()) {
        Tune(StepFrequency(band_, frequency_khz(), direction), now_ms);
      } else if (source_ == Source::kCd && disc_loaded_) {
        // The first press starts from the playing track, later ones from the track being shown.
        // Playback is untouched until ENTER. From track 12, up shows track 1.
        browse_track_ = Wrap((browsing_ ? browse_track_ : track_) + direction, 1, kTrackCount);
        browsing_ = true;
        browse_until_ms_ = now_ms + kBrowseMs;
      }
      break;
    }
    case UnitButton::kFolderUp:
    case UnitButton::kFolderDown: {
      const int direction = button == UnitButton::kFolderUp ? 1 : -1;
      if (IsRadio()) {
        // Off any preset, preset() is 0: up then gives 1, and down gives -1, which wraps to 6.
        RecallPreset(Wrap(preset() + direction, 1, kPresetCount), now_ms);
      } else if (source_ == Source::kCd && disc_loaded_) {
        folder_ = Wrap(folder_ + direction, 1, kFolderCount);
        PlayTrack(1, now_ms);
        ShowMessage(Format(text, "FOLDER %d", folder_), now_ms);
      }
      break;
    }
    case UnitButton::kScan:
      // A second press stops the scan; AUX and an empty CD drive have nothing to scan.
      if (scanning_ || source_ == Source::kAux || (source_ == Source::kCd && !disc_loaded_)) {
        scanning_ = false;
      } else {
        scanning_ = true;
        // The first step is taken at once, the next one after the dwell time.
        ScanStep(now_ms);
        scan_next_ms_ = now_ms + kScanDwellMs;
      }
      break;
    case UnitButton::kFm:
      SelectSource(Source::kFm, now_ms);
      break;
    case UnitButton::kAm:
      SelectSource(Source::kAm, now_ms);
      break;
    case UnitButton::kCd:
      SelectSource(Source::kCd, now_ms);
      break;
    case UnitButton::kAux:
      SelectSource(Source::kAux, now_ms);
      break;
    case UnitButton::kInfo:
      show_text_ = !show_text_;
      scroll_epoch_ms_ = now_ms;
      break;
    case UnitButton::kSetup:
      // The first press opens item 0 and each further one moves on; the fifth makes the index 4
      // and closes setup. The index is then past the arrays, so use it only while setup_open_ is
      // true.
      setup_item_ = setup_open_ ? setup_item_ + 1 : 0;
      setup_open_ = setup_item_ < kSetupItemCount;
      setup_until_ms_ = now_ms + kSetupMs;
      break;
    case UnitButton::kBsm:
      if (IsRadio()) {
        // Replaces all the presets of the current band, then tunes to the first.
        presets_[static_cast<int>(band_)] = StrongestStations(band_);
        RecallPreset(1, now_ms);
        ShowMessage("BSM", now_ms);
      }
      break;
    case UnitButton::kEject:
      // One button both loads and ejects. Loading switches to CD from any source; ejecting leaves
      // the source alone, so on CD the display reads NO DISC.
      disc_loaded_ = !disc_loaded_;
      if (disc_loaded_) {
        folder_ = 1;
        source_ = Source::kCd;
        PlayTrack(1, now_ms);
        ShowMessage("DISC IN", now_ms);
      } else {
        browsing_ = false;
        ShowMessage("EJECT", now_ms);
      }
      break;
    case UnitButton::kEnter:
      // Setup is closed first; a browse still open needs a second ENTER to play its track.
      if (setup_open_) {
        setup_open_ = false;
      } else if (browsing_) {
        browsing_ = false;
        PlayTrack(browse_track_, now_ms);
      }
      break;
    case UnitButton::kTopBar:
      muted_ = !muted_;
      break;
    default:  // presets are handled by Press and Release; kNone does nothing
      break;
  }
}

// CD and AUX leave band_ as it was, which is how RecallPreset finds the way back to the last radio
// band.
void FactoryUnit::SelectSource(Source source, std::int64_t now_ms) {
  source_ = source;
  if (source == Source::kFm) band_ = Band::kFm;
  if (source == Source::kAm) band_ = Band::kAm;
  browsing_ = false;
  scroll_epoch_ms_ = now_ms;
}

void FactoryUnit::Tune(int frequency_khz, std::int64_t now_ms) {
  tuned() = frequency_khz;
  // Restarts the scrolling so the new station's text enters from the right edge.
  scroll_epoch_ms_ = now_ms;
}

void FactoryUnit::RecallPreset(int number, std::int64_t now_ms) {
  // Checked here because Release calls this directly, without the power check in Act.
  if (!power_) return;
  scanning_ = false;
  // From CD or AUX a preset first returns to the radio, in the band last used.
  if (!IsRadio()) SelectSource(band_ == Band::kFm ? Source::kFm : Source::kAm, now_ms);
  Tune(presets_[static_cast<int>(band_)][number - 1], now_ms);
}

void FactoryUnit::StorePreset(int number, std::int64_t now_ms) {
  // Outside the radio a long press does nothing at all: Press still marks it as stored, so no
  // recall follows on release.
  if (!power_ || !IsRadio()) return;
  presets_[static_cast<int>(band_)][number - 1] = frequency_khz();
  std::array<char, 40> text;
  ShowMessage(Format(text, "P%d STORED", number), now_ms);
}

// Going back 5 s into track 4 restarts it; at 3 s or less it goes to track 3. From track 1 that
// wraps to 12.
void FactoryUnit::ChangeTrack(int direction, std::int64_t now_ms) {
  if (direction < 0 && track_elapsed_ms_ > kRestartTrackMs) {
    PlayTrack(track_, now_ms);
  } else {
    PlayTrack(Wrap(track_ + direction, 1, kTrackCount), now_ms);
  }
}

void FactoryUnit::PlayTrack(int track, std::int64_t now_ms) {
  track_ = track;
  track_elapsed_ms_ = 0;
  scroll_epoch_ms_ = now_ms;
}

// Does not set the next due time; Act and Advance do that.
void FactoryUnit::ScanStep(std::int64_t now_ms) {
  if (IsRadio()) {
    Tune(NextStation(band_, frequency_khz(), 1), now_ms);
  } else if (source_ == Source::kCd) {
    PlayTrack(Wrap(track_ + 1, 1, kTrackCount), now_ms);
  }
}

// Copies the text, cut to the size of message_, so callers may pass a view of a local buffer. A
// newer message replaces the one showing.
void FactoryUnit::ShowMessage(std::string_view text, std::int64_t now_ms) {
  message_length_ = static_cast<int>(std::min(text.size(), message_.size()));
  std::copy_n(text.begin(), message_length_, message_.begin());
  message_until_ms_ = now_ms + kMessageMs;
}

void FactoryUnit::Render(std::int64_t now_ms, MonoDisplay* display) const {
  display->Clear();
  // Needed because scrolling text runs past both ends of the line; the clip cuts it at the unit's
  // edges and is lifted again before returning.
  display->SetClip(kLeft, 0, kRight, MonoDisplay::kHeight - 1);
  DrawMainLine(now_ms, display);
  // Switched off, the unit shows only the main line, which then holds the clock.
  if (power_) {
    DrawStatusLine(now_ms, display);
    DrawInfoLine(now_ms, display);
    DrawBottomLine(display);
  }
  display->ResetClip();
}

namespace {

// "10:08", the colon blinking once a second.
std::string_view ClockText(std::array<char, 40>& out, std::int64_t time_of_day_ms) {
  // Whole minutes within the day, wrapping at midnight: 36,480,000 ms is minute 608, shown as
  // 10:08.
  const int minutes = static_cast<int>(time_of_day_ms / 60000 % (24 * 60));
  const bool colon = (time_of_day_ms / 500) % 2 == 0;
  return Format(out, "%02d%c%02d", minutes / 60, colon ? ':' : ' ', minutes % 60);
}

}  // namespace

void FactoryUnit::DrawStatusLine(std::int64_t now_ms, MonoDisplay* display) const {
  static constexpr std::string_view kSourceNames[] = {"FM", "AM", "CD", "AUX"};
  std::array<char, 40> text;
  // The names are indexed by the value of Source, so their order must follow that enum.
  display->DrawText(kLeft + 2, kStatusLineY, kSourceNames[static_cast<int>(source_)]);
  if (IsRadio() && preset() != 0) {
    display->DrawText(kLeft + 30, kStatusLineY, Format(text, "P%d", preset()));
  }
  if (scanning_) display->DrawText(kLeft + 60, kStatusLineY, "SCAN");
  if (muted_) display->DrawText(kLeft + 100, kStatusLineY, "MUTE");
  // Reuses the buffer of the preset label, which has already been drawn by now.
  const std::string_view clock = ClockText(text, clock_start_ms_ + now_ms);
  display->DrawText(kRight - 1 - TextWidth(clock, 1), kStatusLineY, clock);
  display->FillRect(kLeft, kStatusLineY + 10, kDisplayWidth, 1, true);
}

void FactoryUnit::DrawMainLine(std::int64_t now_ms, MonoDisplay* display) const {
  std::array<char, 40> text;
  std::array<char, 8> frequency;
  std::string_view big;
  std::string_view unit;
  if (!power_) {
    big = ClockText(text, clock_start_ms_ + now_ms);
  } else if (IsRadio()) {
    big = FormatFrequency(band_, frequency_khz(), frequency);
    unit = band_ == Band::kFm ? "MHZ" : "KHZ";
  } else if (source_ == Source::kAux) {
    big = "AUX";
  } else if (!disc_loaded_) {
    big = "NO DISC";
  } else {
    big = Format(text, "TRACK %02d", browsing_ ? browse_track_ : track_);
  }
  const int big_width = TextWidth(big, kMainScale);
  // The gap before the unit is counted in, so number and unit are centred as one piece.
  const int unit_width = unit.empty() ? 0 : kGlyphAdvance * kInfoScale + TextWidth(unit, 2);
  const int x = CenteredX(big_width + unit_width);
  display->DrawText(x, kMainLineY, big, kMainScale);
  if (!unit.empty()) {
    // The unit sits on the baseline of the big digits.
    const int y = kMainLineY + (kMainScale - kInfoScale) * kGlyphHeight;
    display->DrawText(x + big_width + kGlyphAdvance * kInfoScale, y, unit, kInfoScale);
  }
  // Drawn to the left of the centred text without being counted in its width, so the title does
  // not shift when browsing starts.
  if (browsing_) display->DrawText(x - 2 * kGlyphAdvance * kMainScale, kMainLineY, ">", 3);
}

// Shows one thing at a time, by priority: volume bar, message, setup, mute, then the source's own
// text. A new case must be placed where it should win over those after it.
void FactoryUnit::DrawInfoLine(std::int64_t now_ms, MonoDisplay* display) const {
  std::array<char, 40> text;
  std::string_view line;
  if (VolumeBarShown(now_ms)) {
    constexpr int kBarX = kLeft + 50;
    constexpr int kBarWidth = 200;
    display->DrawText(kLeft + 4, kInfoLineY, "VOL", kInfoScale);
    display->FrameRect(kBarX, kInfoLineY, kBarWidth, kGlyphHeight * kInfoScale);
    // Multiplies before dividing, as volume_ / kMaxVolume alone would be 0 below the maximum. Half
    // volume fills 98 of the 196 inner pixels.
    display->FillRect(kBarX + 2, kInfoLineY + 2, (kBarWidth - 4) * volume_ / kMaxVolume,
                      kGlyphHeight * kInfoScale - 4, true);
    display->DrawText(kBarX + kBarWidth + 8, kInfoLineY, Format(text, "%d", volume_), kInfoScale);
    return;
  }
  if (now_ms < message_until_ms_) {
    line = std::string_view(message_.data(), message_length_);
  } else if (setup_open_) {
    // The precision argument bounds the name, since a string_view need not end in a null
    // character. %+d prints the sign, as in "BASS +3".
    line = Format(text, "%.*s %+d", static_cast<int>(kSetupNames[setup_item_].size()),
                  kSetupNames[setup_item_].data(), setup_values_[setup_item_]);
  } else if (muted_) {
    line = "MUTE";
  } else if (IsRadio()) {
    const Station* station = StationAt(band_, frequency_khz());
    // Between stations the line stays empty.
    if (station == nullptr) return;
    if (show_text_) return DrawScrollingText(station->radio_text, now_ms, display);
    line = station->name;
  } else if (source_ == Source::kAux) {
    line = "AUX INPUT";
  } else if (!disc_loaded_) {
    line = "INSERT DISC";
  } else if (browsing_) {
    // Tracks count from 1, the titles from 0.
    line = kTrackTitles[browse_track_ - 1];
  } else if (show_text_) {
    // For example 125,000 ms in folder 1 gives "F1  02:05".
    const std::int64_t seconds = track_elapsed_ms_ / 1000;
    line = Format(text, "F%d  %02d:%02d", folder_, static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  } else {
    return DrawScrollingText(kTrackTitles[track_ - 1], now_ms, display);
  }
  display->DrawText(CenteredX(TextWidth(line, kInfoScale)), kInfoLineY, line, kInfoScale);
}

void FactoryUnit::DrawScrollingText(std::string_view text, std::int64_t now_ms,
                                    MonoDisplay* display) const {
  // The text enters at the right edge and moves left two pixels per step, then comes again.
  const int width = TextWidth(text, kInfoScale);
  const std::int64_t steps = std::max<std::int64_t>(0, now_ms - scroll_epoch_ms_) / kScrollStepMs;
  // One round is the text's width plus the line's, so the text has fully left on the left side
  // before it enters again. At offset 0 it stands just outside the right edge.
  const int offset = static_cast<int>((steps * 2) % (width + kDisplayWidth));
  display->DrawText(kRight + 1 - offset, kInfoLineY, text, kInfoScale);
}

void FactoryUnit::DrawBottomLine(MonoDisplay* display) const {
  if (IsRadio()) {
    std::array<char, 40> text;
    for (int number = 1; number <= kPresetCount; ++number) {
      // Numbers stand 50 pixels apart: preset 3 is at kLeft + 128.
      const int x = kLeft + 28 + (number - 1) * 50;
      const bool current = number == preset();
      if (current)
        display->FillRect(x - 2, kBottomLineY - 2, kGlyphWidth + 4, kGlyphHeight + 4, true);
      // The current preset is drawn inverted, its digit cleared out of the filled box, so the box
      // has to come first.
      display->DrawText(x, kBottomLineY, Format(text, "%d", number), 1, !current);
    }
  } else if (source_ == Source::kCd && disc_loaded_) {
    constexpr int kBarWidth = kDisplayWidth - 20;
    display->FrameRect(kLeft + 10, kBottomLineY, kBarWidth, 6);
    // Advance keeps the elapsed time below the track's length, so the fill stays inside the frame.
    // The product is computed in 64 bits before it is narrowed.
    const auto filled =
        static_cast<int>((kBarWidth - 2) * track_elapsed_ms_ / TrackLengthMs(track_));
    display->FillRect(kLeft + 11, kBottomLineY + 1, filled, 4, true);
  }
}

}  // namespace sim
