#pragma once
// A small Wayland compositor of the tests' own, for what no compositor in Debian can be made to
// do on a headless machine: a touch screen. It offers what the panel's driver needs (surfaces
// in shared memory, the layer shell, one 800 x 480 output) and a seat with a touch screen and a
// keyboard, and lets the test put fingers on the panel's layer surface and type on it. Frames
// are shown at once: each commit releases its buffer and answers its frame callbacks. It runs
// on the test's thread: it serves its clients only inside WaitUntil.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace wayland_test {

// The versions of the seat and of the layer shell a compositor offers (older ones offer less).
struct ProtocolVersions {
  int seat = 5;
  int layer_shell = 4;
};

class TouchCompositor {
 public:
  explicit TouchCompositor(ProtocolVersions versions = {});
  ~TouchCompositor();
  TouchCompositor(const TouchCompositor&) = delete;
  TouchCompositor& operator=(const TouchCompositor&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // WAYLAND_DISPLAY for programs on this compositor: the socket's path.
  const std::string& socket() const { return socket_; }

  // Serves the clients until `condition` holds (checked at least every 10 ms) or the time is
  // up.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

  // Whether a client has a layer surface, and whether it has shown a picture on it.
  bool HasLayerSurface() const;
  // How many layer surfaces clients have made so far.
  int LayerSurfacesMade() const;
  bool LayerSurfaceShows() const;
  // Whether the layer surface takes input anywhere (its input region is not empty).
  bool LayerSurfaceTakesInput() const;

  // Fingers on the layer surface, at surface coordinates; each ends with a touch frame.
  void TouchDown(int id, double x, double y);
  void TouchMotion(int id, double x, double y);
  void TouchUp(int id);
  void TouchCancel();
  // The mouse's left button pressed at (x, y) on the layer surface, and let go.
  void MousePress(double x, double y);
  void MouseRelease();
  // A key pressed and released on the layer surface (which gets the keyboard when it shows).
  void TypeKey(char key);
  // The touch screen unplugged and plugged in again: the seat's capabilities change.
  void UnplugTouchScreen();
  void PlugInTouchScreen();
  // Whether a client has the touch screen's wl_touch (it asks for it when told of one).
  bool ClientHasTouch() const;
  // The compositor takes the layer surface away, as when its output goes.
  void CloseLayerSurface();
  // While held, a new layer surface gets no configure, and no frame is answered (a busy
  // compositor answers late; frames held are answered when let go).
  void HoldConfigures(bool held);
  void HoldFrames(bool held);
  // The width the layer surface asked for last; 0 without one.
  int LayerSurfaceWidth() const;
  // The protocol error the compositor raised against the panel, if any.
  const std::string& protocol_error() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::string folder_;
  std::string socket_;
  std::string error_;
};

}  // namespace wayland_test
