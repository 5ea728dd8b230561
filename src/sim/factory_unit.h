#pragma once
// The simulated factory audio unit: a radio/CD head unit with its own state that acts on its
// buttons and draws its 320 x 120 monochrome display. Time comes in as milliseconds on the
// caller's clock, so the unit behaves the same under a real and a virtual clock.
//
// Layout of the display: everything stays inside columns 2 to 312. The status line (source,
// preset, clock) is at the top; the main line (frequency, track or clock) and the line under
// it (station text, CD time, volume bar, messages) lie in rows 47 to 104, the band the
// panel's narrow strip shows; the preset numbers or the CD progress bar are at the bottom.

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/command_decoder.h"
#include "sim/mono_display.h"
#include "sim/radio_band.h"

namespace sim {

enum class Source { kFm, kAm, kCd, kAux };

class FactoryUnit {
 public:
  static constexpr int kPresetCount = 6;
  static constexpr int kMaxVolume = 40;
  static constexpr int kTrackCount = 12;
  static constexpr int kFolderCount = 3;
  static constexpr int kSetupItemCount = 4;
  // A preset press stores instead of recalling when held this long or repeated this often.
  static constexpr std::int64_t kLongPressMs = 1500;
  static constexpr int kLongPressPackets = 6;
  static constexpr std::int64_t kVolumeBarMs = 3000;
  static constexpr std::int64_t kMessageMs = 2000;
  static constexpr std::int64_t kScanDwellMs = 5000;
  static constexpr std::int64_t kBrowseMs = 5000;
  static constexpr std::int64_t kSetupMs = 8000;
  static constexpr std::int64_t kScrollStepMs = 100;

  // Display areas.
  static constexpr int kLeft = 8;  // the first column the panel shows
  static constexpr int kRight = 312;
  static constexpr int kStatusLineY = 20;  // scale 1: rows 20 to 26, below the rows the panel hides
  static constexpr int kMainLineY = 50;    // scale 3: rows 50 to 70
  static constexpr int kMainScale = 3;
  static constexpr int kInfoLineY = 82;  // scale 2: rows 82 to 95
  static constexpr int kInfoScale = 2;
  static constexpr int kBottomLineY = 109;  // scale 1: rows 109 to 115

  struct Options {
    Source source = Source::kFm;
    bool power = true;
    // Time of day that the unit's clock shows at time 0, in milliseconds after midnight.
    std::int64_t clock_start_ms = (10 * 60 + 8) * 60000;
  };

  FactoryUnit() : FactoryUnit(Options{}) {}
  explicit FactoryUnit(const Options& options);

  // One touch press packet carrying `button`. Repeated packets of the same button (a held
  // touch) repeat VOL and FILE MENU; a preset acts at the release, or stores once held long.
  void Press(UnitButton button, std::int64_t now_ms);
  // The touch release packet: ends the press in progress.
  void Release(std::int64_t now_ms);
  // A device-key reply with group 2; the unit only notes it.
  void KeyReply(std::uint8_t sub_code, std::int64_t now_ms);

  // Runs time forward to `now_ms`: CD play time, scanning, menus that close by themselves.
  void Advance(std::int64_t now_ms);

  // Draws the display as it looks at `now_ms` (call Advance first).
  void Render(std::int64_t now_ms, MonoDisplay* display) const;

  bool power() const { return power_; }
  Source source() const { return source_; }
  Band band() const { return band_; }
  int frequency_khz() const { return frequency_khz_[static_cast<int>(band_)]; }
  // The preset (1 to 6) that holds the tuned frequency of the current band, 0 when none.
  int preset() const;
  int preset_frequency_khz(Band band, int number) const {
    return presets_[static_cast<int>(band)][number - 1];
  }
  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  bool scanning() const { return scanning_; }
  bool disc_loaded() const { return disc_loaded_; }
  int folder() const { return folder_; }
  int track() const { return track_; }
  std::int64_t track_elapsed_ms() const { return track_elapsed_ms_; }
  bool setup_open() const { return setup_open_; }
  int key_replies() const { return key_replies_; }
  std::uint8_t last_key_reply() const { return last_key_reply_; }
  bool VolumeBarShown(std::int64_t now_ms) const { return now_ms < volume_bar_until_ms_; }

  static std::int64_t TrackLengthMs(int track);

 private:
  bool IsRadio() const { return source_ == Source::kFm || source_ == Source::kAm; }
  int& tuned() { return frequency_khz_[static_cast<int>(band_)]; }
  void Act(UnitButton button, std::int64_t now_ms);
  void SelectSource(Source source, std::int64_t now_ms);
  void Tune(int frequency_khz, std::int64_t now_ms);
  void RecallPreset(int number, std::int64_t now_ms);
  void StorePreset(int number, std::int64_t now_ms);
  void ChangeTrack(int direction, std::int64_t now_ms);
  void PlayTrack(int track, std::int64_t now_ms);
  void ScanStep(std::int64_t now_ms);
  void ShowMessage(std::string_view text, std::int64_t now_ms);

  void DrawStatusLine(std::int64_t now_ms, MonoDisplay* display) const;
  void DrawMainLine(std::int64_t now_ms, MonoDisplay* display) const;
  void DrawInfoLine(std::int64_t now_ms, MonoDisplay* display) const;
  void DrawBottomLine(MonoDisplay* display) const;
  void DrawScrollingText(std::string_view text, std::int64_t now_ms, MonoDisplay* display) const;

  bool power_;
  Source source_;
  Band band_ = Band::kFm;  // the radio band last used, kept while CD or AUX plays
  std::array<int, 2> frequency_khz_;
  std::array<std::array<int, kPresetCount>, 2> presets_;
  int volume_ = 12;
  bool muted_ = false;
  bool scanning_ = false;
  std::int64_t scan_next_ms_ = 0;
  bool show_text_ = true;  // INFO: scrolling text, or the short name / the play time
  std::int64_t scroll_epoch_ms_ = 0;

  bool disc_loaded_ = true;
  int folder_ = 1;
  int track_ = 1;
  std::int64_t track_elapsed_ms_ = 0;
  bool browsing_ = false;
  int browse_track_ = 1;
  std::int64_t browse_until_ms_ = 0;

  bool setup_open_ = false;
  int setup_item_ = 0;
  std::array<int, kSetupItemCount> setup_values_{};
  std::int64_t setup_until_ms_ = 0;

  std::int64_t volume_bar_until_ms_ = 0;
  std::array<char, 24> message_{};
  int message_length_ = 0;
  std::int64_t message_until_ms_ = 0;

  UnitButton held_button_ = UnitButton::kNone;
  std::int64_t held_since_ms_ = 0;
  int held_packets_ = 0;
  bool held_stored_ = false;

  int key_replies_ = 0;
  std::uint8_t last_key_reply_ = 0;

  std::int64_t clock_start_ms_;
  std::int64_t last_advance_ms_ = -1;
};

}  // namespace sim
