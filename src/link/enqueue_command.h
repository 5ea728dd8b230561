#pragma once
// Queuing a command packet for the device thread.

#include "app/command_queue.h"

struct App;

// Queues a packet built by the caller; the UI thread and the link start-up call it.
void EnqueueCommand(CommandQueue& queue, const CommandPacket& packet);
void EnqueueCommand(App& app, const CommandPacket& packet);
