// The `panel.exe` program of the Win32 build: the simulated box or disk images behind the
// "DSK<n>:" names, then the panel's own main function. With --script a second thread drives
// the panel through the comparison script (tests/support/panel_script.h) and the packets the
// box received and the main window's app-level messages are written out when it ends.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "ce_services.h"
#include "device_map.h"
#include "disk_image.h"
#include "shell/startup.h"
#include "sim/simulated_box.h"
#include "support/panel_script.h"
#include "support/recorded_message.h"

namespace {

// Both the class name and the title by which FindWindowW looks up the main window; MessageRecorder
// compares the class name alone.
constexpr wchar_t kMainWindowName[] = L"Q0_VER120";

struct Options {
  int simulated_box_number = 2;
  // Any entry here replaces the simulated box altogether, and simulated_box_number is then not
  // used.
  std::vector<std::pair<int, std::wstring>> images;
  std::string script_path;
  std::string out_dir = ".";
  int exit_after_ms = 0;
};

const char kUsage[] =
    "usage: panel.exe [--dsk N=IMAGE]... [--sim-dsk N] [--script FILE] [--out DIR]\n"
    "                 [--exit-after MS]\n"
    "  --dsk N=IMAGE   a disk-image file as \"DSK<N>:\" (no simulated box then)\n"
    "  --sim-dsk N     the simulated box as \"DSK<N>:\" (default 2)\n"
    "  --script FILE   drive the panel through FILE; shots, packets.txt and messages.txt go\n"
    "                  to --out DIR (default .)\n"
    "  --exit-after MS close the panel after MS milliseconds\n";

std::wstring Widen(const std::string& text) {
  // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough and the surplus
  // is cut off afterwards: a two-byte "é" ends as one unit. A failed conversion or empty text
  // gives an empty string.
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  return wide;
}

bool ParseDeviceNumber(const std::string& text, int* number) {
  // Takes a single digit only, so "05" and "12" are refused. On failure the caller's number keeps
  // its value.
  if (text.size() != 1 || text[0] < '0' + kFirstDeviceNumber || text[0] > '0' + kLastDeviceNumber) {
    return false;
  }
  *number = text[0] - '0';
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Each option takes a value, so a last argument standing alone is an error whatever it says.
    if (i + 1 >= argc) {
      *error = "missing value after " + option;
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--dsk") {
      // Splits at the first '=', so the path may contain others: "2=a=b.img" is device 2 with the
      // path "a=b.img".
      const auto equals = value.find('=');
      int number = 0;
      if (equals == std::string::npos || !ParseDeviceNumber(value.substr(0, equals), &number) ||
          equals + 1 == value.size()) {
        *error = "--dsk wants N=IMAGE with N from 1 to 5: " + value;
        return false;
      }
      options->images.emplace_back(number, Widen(value.substr(equals + 1)));
    } else if (option == "--sim-dsk") {
      if (!ParseDeviceNumber(value, &options->simulated_box_number)) {
        *error = "--sim-dsk wants a number from 1 to 5: " + value;
        return false;
      }
    } else if (option == "--script") {
      options->script_path = value;
    } else if (option == "--out") {
      options->out_dir = value;
    } else if (option == "--exit-after") {
      char* end = nullptr;
      const long ms = std::strtol(value.c_str(), &end, 10);
      // `end` catches trailing text such as "500x", while an empty value converts to 0 and fails
      // the second test.
      if (*end != '\0' || ms <= 0) {
        *error = "--exit-after wants milliseconds: " + value;
        return false;
      }
      options->exit_after_ms = static_cast<int>(ms);
    } else {
      *error = "unknown option " + option;
      return false;
    }
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text->append(chunk, n);
  std::fclose(file);
  return true;
}

HWND MainWindow() { return FindWindowW(kMainWindowName, kMainWindowName); }

// Ends the panel the way its own window would: WM_CLOSE to the main window.
void ClosePanel() {
  // Posted rather than sent, so the calling thread does not wait for the panel to shut down.
  // Without a main window nothing happens.
  if (HWND window = MainWindow()) PostMessageW(window, WM_CLOSE, 0, 0);
}

// The script's target here: the box's key queue, posted mouse messages with client
// coordinates (what a touch becomes), and the window's own pixels.
class Win32Target : public ScriptTarget {
 public:
  // `box` is null when disk images are mapped; forgetting packets and queueing keys then do
  // nothing, while touches and captures still work. The target does not own it.
  explicit Win32Target(sim::SimulatedBox* box) : box_(box) {}

  bool WaitStarted(int timeout_ms) override {
    // Looks before each sleep and counts the sleeps, not the clock: a timeout of 50 checks at
    // about 0, 20 and 40 ms and gives up after about 60.
    for (int waited = 0; waited < timeout_ms; waited += kPollMs) {
      if (StartedSignals() > 0) return true;
      Sleep(kPollMs);
    }
    return false;
  }
  void ForgetPackets() override {
    if (box_ != nullptr) box_->ClearPacketLog();
  }
  void QueueKey(std::uint8_t code) override {
    if (box_ != nullptr) box_->QueueKeyCode(code);
  }
  void Touch(int x, int y, bool down) override {
    PostMessageW(MainWindow(), down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                 MAKELPARAM(x, y));
  }
  void SleepMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }
  bool Capture(std::vector<std::uint32_t>* pixels) override {
    HWND window = MainWindow();
    if (window == nullptr) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kCaptureWidth;
    info.bmiHeader.biHeight = -kCaptureHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC window_dc = GetDC(window);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
      HGDIOBJ old = SelectObject(memory_dc, bitmap);
      ok = BitBlt(memory_dc, 0, 0, kCaptureWidth, kCaptureHeight, window_dc, 0, 0, SRCCOPY);
      // GDI may batch drawing calls, so the copy has to be finished before the bitmap's memory is
      // read directly.
      GdiFlush();
      const auto* words = static_cast<const std::uint32_t*>(bits);
      pixels->assign(words, words + kCaptureWidth * kCaptureHeight);
      // The top byte of a 32-bit BI_RGB pixel carries no colour; clearing it leaves 0x00RRGGBB, so
      // equal colours compare equal.
      for (std::uint32_t& pixel : *pixels) pixel &= 0x00FFFFFF;
      // A bitmap cannot be deleted properly while it is selected into a device context, so the old
      // one goes back first.
      SelectObject(memory_dc, old);
      DeleteObject(bitmap);
    }
    DeleteDC(memory_dc);
    ReleaseDC(window, window_dc);
    return ok;
  }

 private:
  static constexpr int kPollMs = 20;
  sim::SimulatedBox* box_;
};

// The messages MainWndProc handles itself, in the order it received them. Hooks on the UI
// thread see sent messages (WH_CALLWNDPROC) and the ones its loop takes (WH_GETMESSAGE).
class MessageRecorder {
 public:
  // The hooks cover only the thread that constructs the recorder, so it has to be made on the
  // thread that will run the panel's message loop. `recorder_` is set first because a hook may be
  // called as soon as it is installed.
  MessageRecorder() {
    recorder_ = this;
    sent_hook_ = SetWindowsHookExW(WH_CALLWNDPROC, OnSent, nullptr, GetCurrentThreadId());
    taken_hook_ = SetWindowsHookExW(WH_GETMESSAGE, OnTaken, nullptr, GetCurrentThreadId());
  }
  ~MessageRecorder() {
    UnhookWindowsHookEx(sent_hook_);
    UnhookWindowsHookEx(taken_hook_);
    recorder_ = nullptr;
  }
  bool Write(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) std::fprintf(file, "%s\n", line.c_str());
    // Buffered lines may reach the disk only in fclose, so its result decides whether the file
    // counts as written.
    return std::fclose(file) == 0;
  }

 private:
  void Record(HWND window, UINT message, WPARAM wparam) {
    // The message is tested first, which spares the class name lookup for the rest of the traffic.
    if (!IsRecordedMessage(message)) return;
    wchar_t class_name[32] = {};
    GetClassNameW(window, class_name, 32);
    if (std::wstring(class_name) != kMainWindowName) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(RecordedMessageLine(message, wparam));
  }
  static LRESULT CALLBACK OnSent(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && recorder_ != nullptr) {
      const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
      recorder_->Record(sent->hwnd, sent->message, sent->wParam);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  static LRESULT CALLBACK OnTaken(int code, WPARAM wparam, LPARAM lparam) {
    // A message peeked at with PM_NOREMOVE comes through this hook again when it is taken, so
    // counting only PM_REMOVE avoids recording it twice.
    if (code == HC_ACTION && wparam == PM_REMOVE && recorder_ != nullptr) {
      const auto* taken = reinterpret_cast<const MSG*>(lparam);
      recorder_->Record(taken->hwnd, taken->message, taken->wParam);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // Hook procedures get no context of their own; one recorder exists at a time.
  static inline MessageRecorder* recorder_ = nullptr;
  HHOOK sent_hook_ = nullptr;
  HHOOK taken_hook_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

// Checks the options and the script before anything starts, then maps the devices, starts the
// helper threads and runs the panel on this thread. The exit code is 2 for bad options or an
// unreadable or invalid script, 1 for a script that failed while running, and otherwise the
// panel's own.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "panel: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  std::vector<ScriptStep> steps;
  if (!options.script_path.empty()) {
    std::string text;
    if (!ReadTextFile(options.script_path, &text)) {
      std::fprintf(stderr, "panel: cannot read %s\n", options.script_path.c_str());
      return 2;
    }
    if (!ParseScript(text, &steps, &error)) {
      std::fprintf(stderr, "panel: %s: %s\n", options.script_path.c_str(), error.c_str());
      return 2;
    }
  }

  std::shared_ptr<sim::SimulatedBox> box;
  if (options.images.empty()) {
    const DWORD start = GetTickCount();
    // The box's clock is the milliseconds since this point. The subtraction is unsigned in 32
    // bits, so it survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    box = std::make_shared<sim::SimulatedBox>(
        sim::SimulatedBox::Options{}, [start] { return std::int64_t{GetTickCount() - start}; });
    MapDevice(options.simulated_box_number, box);
  }
  // When one number is given twice, the later image takes the slot.
  for (const auto& [number, path] : options.images) {
    MapDevice(number, std::make_shared<DiskImage>(path));
  }

  if (options.exit_after_ms > 0) {
    // The delay is captured by value because the detached thread is never joined and must not
    // refer to main's locals.
    std::thread([ms = options.exit_after_ms] {
      Sleep(static_cast<DWORD>(ms));
      ClosePanel();
    }).detach();
  }

  bool script_ok = true;
  std::thread script;
  if (!steps.empty()) {
    // Captures main's locals by reference, so they must outlive the thread; script_ok and error
    // are read here only after the join.
    script = std::thread([&] {
      Win32Target target(box.get());
      script_ok = RunScript(steps, target, options.out_dir, &error);
      // Without this, a failed script would leave the panel running and main waiting in RunPanel.
      if (!script_ok) ClosePanel();
    });
  }

  auto app = std::make_unique<App>();
  int exit_code;
  {
    // Made before RunPanel so that the messages of the window's creation are seen, and its scope
    // ends the hooks once the files are written.
    MessageRecorder recorder;
    exit_code = RunPanel(*app, GetModuleHandleW(nullptr));
    if (!steps.empty()) {
      // The join comes before the writing, so that the script can add no more keys or touches and
      // the output directory is no longer in use by it.
      script.join();
      recorder.Write(options.out_dir + "/messages.txt");
      if (box) WritePackets(options.out_dir + "/packets.txt", box->Packets());
    }
  }
  if (!script_ok) {
    std::fprintf(stderr, "panel: script: %s\n", error.c_str());
    return 1;
  }
  // The device thread still runs; ending the process ends it, as on the device.
  std::fflush(nullptr);
  // Does not return or unwind main, so `app` and `box` are not destroyed while the device thread
  // may still use them.
  ExitProcess(static_cast<UINT>(exit_code));
}
