#pragma once
// The script both builds of the panel run for their comparison: the same steps, the same
// outputs. A runner supplies the target (our layer's host API, or the real Win32 API).
//
// One step a line; '#' starts a comment.
//   started          wait (at most 30 s) until the panel has found the box
//   forget           the box forgets the packets received so far: those of the start-up race
//                    the first status packets for the queue's two places, so which of them
//                    get through depends on timing
//   key HH           the box delivers key code 0xHH
//   touch X Y        press at (X, Y) of the panel's client area
//   release X Y      lift there
//   sleep MS         let MS milliseconds pass
//   shot NAME        write the panel's 800 x 480 client area to NAME.ppm in the output folder

#include <cstdint>
#include <string>
#include <vector>

#include "sim/packet_log.h"

struct ScriptStep {
  enum class Kind { kStarted, kForget, kKey, kTouch, kRelease, kSleep, kShot };
  Kind kind;
  int a = 0;  // key code, x or milliseconds
  int b = 0;  // y
  std::string name;
};

// The steps of `text`; false with a message naming the line when a line is not a step.
bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);

class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  virtual bool WaitStarted(int timeout_ms) = 0;
  virtual void ForgetPackets() = 0;
  virtual void QueueKey(std::uint8_t code) = 0;
  virtual void Touch(int x, int y, bool down) = 0;
  virtual void SleepMs(int ms) = 0;
  // The client area, 800 x 480, rows top-down, 0x00RRGGBB.
  virtual bool Capture(std::vector<std::uint32_t>* pixels) = 0;
};

inline constexpr int kCaptureWidth = 800;
inline constexpr int kCaptureHeight = 480;

// Runs `steps` against `target`, writing shots into `out_dir`. False with a message when a step
// fails (the box never found, a shot not written).
bool RunScript(const std::vector<ScriptStep>& steps, ScriptTarget& target,
               const std::string& out_dir, std::string* error);

// Writes the packets the box received, one line of hex bytes each, without their times. Lines
// end in '\n' alone on every platform, so both builds' files compare as they are.
bool WritePackets(const std::string& path, const std::vector<sim::LoggedPacket>& packets);
