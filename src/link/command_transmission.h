#pragma once
// The device thread's side of the command queue: one packet into the mailbox sector.

#include "app/command_queue.h"
#include "app/link_state.h"

struct App;

// Takes the oldest pending packet off the queue and writes it to the box: 1 when written.
// Nothing is taken while the link is down. A failed write loses that packet and takes the
// link down.
int SendQueuedCommand(LinkState& link, CommandQueue& queue);
int SendQueuedCommand(App& app);
