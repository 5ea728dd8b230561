#pragma once
// The two radio bands of the factory unit and the stations the simulated tuner receives.
// Frequencies are in kHz throughout.

#include <array>
#include <span>
#include <string_view>

namespace sim {

enum class Band { kFm, kAm };

struct Station {
  int frequency_khz;
  std::string_view name;        // short name for the display
  std::string_view radio_text;  // longer text that scrolls by
  int strength;                 // 0 to 100; best-station memory picks the strongest
};

struct BandLimits {
  int lowest_khz;
  int highest_khz;
  int step_khz;
};

BandLimits Limits(Band band);
std::span<const Station> Stations(Band band);  // ordered by frequency

// The station on exactly `frequency_khz`, or null.
const Station* StationAt(Band band, int frequency_khz);

// The next station above (direction > 0) or below `frequency_khz`, wrapping round the band.
int NextStation(Band band, int frequency_khz, int direction);

// One manual tuning step up or down, wrapping round the band.
int StepFrequency(Band band, int frequency_khz, int direction);

// The six strongest stations of the band, in order of frequency.
std::array<int, 6> StrongestStations(Band band);

// "95.5" for FM, "1010" for AM, into `out`; returns the text.
std::string_view FormatFrequency(Band band, int frequency_khz, std::span<char, 8> out);

}  // namespace sim
