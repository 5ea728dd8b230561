/*
 * Answers tuning questions from two fixed station tables, one per band, and turns frequencies into
 * display text. Limits and Stations pick the data for a band, and the other functions work from
 * what these two return. Nothing here keeps state: the caller passes in the tuned frequency and
 * gets the new one back.
 */
#include "sim/radio_band.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Both tables must stay in ascending frequency order, because NextStation takes the first match it
// meets and wraps to the front or back entry.
constexpr Station kFmStations[] = {
    {88100, "METRO 88", "METRO 88 - MORNING MIX UNTIL TEN", 62},
    {89700, "CLASSIC", "CLASSIC - SYMPHONIES ALL AFTERNOON", 48},
    {91300, "JAZZ LINE", "JAZZ LINE - LATE NIGHT SESSIONS", 71},
    {93900, "NEWS 24", "NEWS 24 - HEADLINES EVERY HALF HOUR", 55},
    {95500, "RIVER FM", "RIVER FM - THE BEST MIX ON THE VALLEY ROAD", 88},
    {97100, "COAST", "COAST - SURF REPORT AND WEATHER", 40},
    {98700, "CITY BEAT", "CITY BEAT - NONSTOP DANCE HITS", 80},
    {100300, "VALLEY", "VALLEY - LOCAL NEWS AND TRAFFIC", 35},
    {101900, "NORTH WAVE", "NORTH WAVE - INDIE AND ROCK", 76},
    {103500, "SPORT TALK", "SPORT TALK - LIVE MATCH COMMENTARY", 59},
    {105100, "HITS 105", "HITS 105 - TODAYS TOP FORTY", 83},
    {106700, "OLDIES", "OLDIES - GOLDEN HITS FROM FIVE DECADES", 44},
};

constexpr Station kAmStations[] = {
    {610, "TALK 610", "TALK 610 - CALL IN SHOW", 66},
    {760, "NEWS 760", "NEWS 760 - WORLD NEWS", 74},
    {880, "SPORT 880", "SPORT 880 - SCORES AND RESULTS", 58},
    {1010, "WEATHER", "WEATHER - FORECAST ON THE HOUR", 81},
    {1130, "COUNTRY", "COUNTRY - HITS FROM THE PRAIRIE", 52},
    {1280, "FARM NEWS", "FARM NEWS - MARKET PRICES", 30},
    {1410, "TRAFFIC", "TRAFFIC - ROAD REPORTS", 69},
    {1590, "GOSPEL", "GOSPEL - SUNDAY CHOIR", 45},
};

}  // namespace

BandLimits Limits(Band band) {
  return band == Band::kFm ? BandLimits{87500, 108000, 100} : BandLimits{530, 1710, 10};
}

std::span<const Station> Stations(Band band) {
  if (band == Band::kFm) return kFmStations;
  return kAmStations;
}

const Station* StationAt(Band band, int frequency_khz) {
  for (const Station& station : Stations(band)) {
    if (station.frequency_khz == frequency_khz) return &station;
  }
  return nullptr;
}

// The start need not be a station: on FM, 98000 gives 98700 upwards and 97100 downwards. The
// comparisons are strict, so a station never returns itself unless the wrap leads back to it.
int NextStation(Band band, int frequency_khz, int direction) {
  const std::span<const Station> stations = Stations(band);
  if (direction > 0) {
    for (const Station& station : stations) {
      if (station.frequency_khz > frequency_khz) return station.frequency_khz;
    }
    return stations.front().frequency_khz;
  }
  for (auto it = stations.rbegin(); it != stations.rend(); ++it) {
    if (it->frequency_khz < frequency_khz) return it->frequency_khz;
  }
  return stations.back().frequency_khz;
}

int StepFrequency(Band band, int frequency_khz, int direction) {
  const BandLimits limits = Limits(band);
  const int next = frequency_khz + (direction > 0 ? limits.step_khz : -limits.step_khz);
  // A step past an edge lands on the opposite limit and drops the overshoot: on FM, 108000 up
  // gives 87500.
  if (next > limits.highest_khz) return limits.lowest_khz;
  if (next < limits.lowest_khz) return limits.highest_khz;
  return next;
}

std::array<int, 6> StrongestStations(Band band) {
  // Few enough stations to pick by repeated maximum without sorting a copy.
  const std::span<const Station> stations = Stations(band);
  // Indexed by station, so a band may have at most 16 stations. It also needs at least six, or a
  // pass would find none left and best would stay -1.
  std::array<bool, 16> taken{};
  std::array<int, 6> picked{};
  for (int& frequency : picked) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(stations.size()); ++i) {
      // The strict comparison lets the lower frequency win a tie in strength.
      if (!taken[i] && (best < 0 || stations[i].strength > stations[best].strength)) best = i;
    }
    taken[best] = true;
    frequency = stations[best].frequency_khz;
  }
  // The picks come out by strength, on FM 95500, 105100, 98700, 101900, 91300, 88100; sorting puts
  // them in frequency order.
  std::sort(picked.begin(), picked.end());
  return picked;
}

// The returned view points into out, so it is valid only while that buffer lives and is not
// rewritten. 95500 becomes 95, a point and 955 % 10 = 5.
std::string_view FormatFrequency(Band band, int frequency_khz, std::span<char, 8> out) {
  int length = 0;
  if (band == Band::kFm) {
    length = std::snprintf(out.data(), out.size(), "%d.%d", frequency_khz / 1000,
                           (frequency_khz / 100) % 10);
  } else {
    length = std::snprintf(out.data(), out.size(), "%d", frequency_khz);
  }
  return std::string_view(out.data(), static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace sim
