/*
 * Both overloads only queue the packet; SendQueuedCommand writes it later.
 */
#include "link/enqueue_command.h"

#include "app/app.h"

void EnqueueCommand(CommandQueue& queue, const CommandPacket& packet) { queue.Enqueue(packet); }

void EnqueueCommand(App& app, const CommandPacket& packet) { app.queue.Enqueue(packet); }
