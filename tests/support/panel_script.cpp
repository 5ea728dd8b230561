/*
 * Turns script text into steps, plays them in order against a target and writes the results to
 * files. ParseScript checks the number ranges, so RunScript hands key codes and coordinates on
 * without checking them again. Both stop at the first failure and describe it in *error. Screens
 * go out as binary PPM images and packets as lines of hex text.
 */
#include "support/panel_script.h"

#include <cstdio>
#include <sstream>

namespace {

bool WritePpm(const std::string& path, const std::vector<std::uint32_t>& pixels) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // A P6 file is a short text header followed by raw red, green and blue bytes without row
  // padding.
  std::fprintf(file, "P6\n%d %d\n255\n", kCaptureWidth, kCaptureHeight);
  std::vector<unsigned char> row(kCaptureWidth * 3);
  bool ok = true;
  for (int y = 0; y < kCaptureHeight && ok; ++y) {
    for (int x = 0; x < kCaptureWidth; ++x) {
      // Rows follow each other without gaps, so (2, 1) is at index 802; `pixels` must hold all 800
      // x 480 entries.
      const std::uint32_t pixel = pixels[y * kCaptureWidth + x];
      // The casts keep the low byte of each shift: 0x00112233 is written as 11 22 33.
      row[x * 3] = static_cast<unsigned char>(pixel >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  // The file is closed even after a failed write, and the close counts too because buffered bytes
  // may reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// Steps are appended to *steps; after a bad line the ones parsed before it remain there.
bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // A line that is empty once its comment is cut is skipped but still counted, so the number in
    // an error matches the text.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    ScriptStep step{};
    bool ok = true;
    if (verb == "started") {
      step.kind = ScriptStep::Kind::kStarted;
    } else if (verb == "forget") {
      step.kind = ScriptStep::Kind::kForget;
    } else if (verb == "key") {
      step.kind = ScriptStep::Kind::kKey;
      // The code is read as hex, so "53" gives 83. The upper limit makes it fit the byte RunScript
      // casts it to.
      ok = static_cast<bool>(words >> std::hex >> step.a) && step.a > 0 && step.a < 256;
    } else if (verb == "touch" || verb == "release") {
      step.kind = verb == "touch" ? ScriptStep::Kind::kTouch : ScriptStep::Kind::kRelease;
      ok = static_cast<bool>(words >> step.a >> step.b) && step.a >= 0 && step.a < kCaptureWidth &&
           step.b >= 0 && step.b < kCaptureHeight;
    } else if (verb == "sleep") {
      step.kind = ScriptStep::Kind::kSleep;
      ok = static_cast<bool>(words >> step.a) && step.a >= 0;
    } else if (verb == "shot") {
      step.kind = ScriptStep::Kind::kShot;
      ok = static_cast<bool>(words >> step.name);
    } else {
      ok = false;
    }
    std::string extra;
    // A leftover word also spoils a line: "sleep 5 6" fails, and so does "sleep 1.5", where 1 is
    // read and ".5" remains.
    if (!ok || (words >> extra)) {
      *error = "line " + std::to_string(number) + ": not a step: " + line;
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

bool RunScript(const std::vector<ScriptStep>& steps, ScriptTarget& target,
               const std::string& out_dir, std::string* error) {
  constexpr int kStartedTimeoutMs = 30000;
  // One buffer serves all the shots, so it need not be allocated anew for each.
  std::vector<std::uint32_t> pixels;
  for (const ScriptStep& step : steps) {
    switch (step.kind) {
      case ScriptStep::Kind::kStarted:
        if (!target.WaitStarted(kStartedTimeoutMs)) {
          *error = "the panel did not find the box";
          return false;
        }
        break;
      case ScriptStep::Kind::kForget:
        target.ForgetPackets();
        break;
      case ScriptStep::Kind::kKey:
        target.QueueKey(static_cast<std::uint8_t>(step.a));
        break;
      case ScriptStep::Kind::kTouch:
      case ScriptStep::Kind::kRelease:
        target.Touch(step.a, step.b, step.kind == ScriptStep::Kind::kTouch);
        break;
      case ScriptStep::Kind::kSleep:
        target.SleepMs(step.a);
        break;
      case ScriptStep::Kind::kShot: {
        const std::string path = out_dir + "/" + step.name + ".ppm";
        // A failed capture skips the write, and both failures give the same message.
        if (!target.Capture(&pixels) || !WritePpm(path, pixels)) {
          *error = "could not write " + path;
          return false;
        }
        break;
      }
    }
  }
  return true;
}

bool WritePackets(const std::string& path, const std::vector<sim::LoggedPacket>& packets) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  for (const sim::LoggedPacket& packet : packets) {
    for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
      // The space goes before each byte except the first, so a line has none at its end: "01 0A
      // FF".
      std::fprintf(file, i == 0 ? "%02X" : " %02X", packet.bytes[i]);
    }
    std::fputc('\n', file);
  }
  return std::fclose(file) == 0;
}
