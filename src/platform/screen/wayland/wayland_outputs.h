#pragma once
// The compositor's outputs (its screens), kept from the registry for the driver's whole life,
// as small clients such as swaybg keep them: a screen that comes after the panel started, goes
// and comes back, turns or scales is seen when it does. Each is measured in logical pixels,
// the ones a layer surface is placed and sized in: as xdg-output tells it where the compositor
// offers it, else its current mode turned by its transform and divided by its scale. Driver
// thread only.

#include <cstdint>
#include <memory>
#include <vector>

struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

class WaylandOutputs {
 public:
  struct Output;

  WaylandOutputs();
  ~WaylandOutputs();
  WaylandOutputs(const WaylandOutputs&) = delete;
  WaylandOutputs& operator=(const WaylandOutputs&) = delete;

  // From the registry: an output announced or gone, the xdg-output manager announced.
  void Add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  void Remove(std::uint32_t name);
  // The manager, bound at version 3 or later (its sizes are done with the output's "done").
  void SetXdgOutputManager(zxdg_output_manager_v1* manager);
  // Lets go of every output and of the manager, before the connection ends.
  void Clear();
  // The queue new outputs' events go to (null: the display's default queue).
  void SetQueue(wl_event_queue* queue);

  // The screen the panel shows on: the longest-known output whose size is known; null when
  // there is none. Its registry name stays its own while it is there (0: none).
  wl_output* primary() const;
  std::uint32_t primary_name() const;
  bool Has(std::uint32_t name) const;
  // Its logical size; false when there is no such output.
  bool PrimarySize(int* width, int* height) const;
  // Its hardware pixels per logical pixel, as a whole number (1 when there is none).
  int PrimaryScale() const;
  // Whether any output came, went or changed since the last call.
  bool TakeChanged();

 private:
  // The longest-known output whose size is known; null when there is none.
  const Output* Primary() const;
  static void Watch(Output* output);
  void WatchLogicalSize(Output* output);

  std::vector<std::unique_ptr<Output>> outputs_;
  zxdg_output_manager_v1* xdg_output_manager_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  bool changed_ = false;
};
