/*
 * Starts with a given clock; shutdown merely raises a flag.
 */
#include "platform/clock.h"
#include "platform/window_system.h"

WindowSystem::WindowSystem(Clock& c) : clock(c) {}

WindowSystem::~WindowSystem() = default;

void WindowSystem::Shutdown() { shutting_down = true; }
