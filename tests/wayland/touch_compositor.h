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

class TouchCompositor {
 public:
  TouchCompositor();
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
  bool LayerSurfaceShows() const;
  // Whether the layer surface takes input anywhere (its input region is not empty).
  bool LayerSurfaceTakesInput() const;

  // Fingers on the layer surface, at surface coordinates; each ends with a touch frame.
  void TouchDown(int id, double x, double y);
  void TouchMotion(int id, double x, double y);
  void TouchUp(int id);
  void TouchCancel();
  // A key pressed and released on the layer surface (which gets the keyboard when it shows).
  void TypeKey(char key);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::string folder_;
  std::string socket_;
  std::string error_;
};

}  // namespace wayland_test
