// The terminal in use, the pacing hooks that reach it, and the break flag that signal
// handlers set and every console output tests.
#include <atomic>

#include "platform/terminal/host_terminal.hpp"
#include "platform/terminal/output_pacing.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

namespace {

std::unique_ptr<Terminal> activeTerminal;  // owner: terminal registry

// Set from signal handlers, so it must be lock-free; tested at every output, so a plain
// load with no system call.
std::atomic<bool> breakRequested{false};  // owner: terminal registry
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

Terminal& ActiveTerminal() { return *activeTerminal; }

void InstallTerminal(std::unique_ptr<Terminal> terminal) { activeTerminal = std::move(terminal); }

bool TerminalInstalled() { return activeTerminal != nullptr; }

// The hooks go to the terminal in use: a terminal made and not installed (a test's, a
// benchmark's) never takes them.
void PresentIfDue() {
    if (activeTerminal != nullptr) activeTerminal->PresentHeldBack(false);
}

void PresentBeforeBlocking() {
    if (activeTerminal != nullptr) activeTerminal->PresentHeldBack(true);
}

bool PresentWouldShow() { return activeTerminal == nullptr || activeTerminal->WouldRenderNow(); }

std::unique_ptr<Terminal> CreateHostTerminal() {
    return std::make_unique<HostTerminal>(HostTerminalOptions::FromEnvironment());
}

void RequestBreak() { breakRequested.store(true, std::memory_order_relaxed); }

bool BreakPending() { return breakRequested.load(std::memory_order_relaxed); }

void ClearBreak() { breakRequested.store(false, std::memory_order_relaxed); }

}  // namespace platform
