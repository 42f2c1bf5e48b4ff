// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "platform/terminal.hpp"
namespace platform {
namespace { std::unique_ptr<Terminal> active; }
Terminal& ActiveTerminal() { return *active; }
void InstallTerminal(std::unique_ptr<Terminal> t) { active = std::move(t); }
bool TerminalInstalled() { return active != nullptr; }
std::unique_ptr<Terminal> CreateHostTerminal() { return nullptr; }
void RequestBreak() {}
bool BreakPending() { return false; }
void ClearBreak() {}
}
