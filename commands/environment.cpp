// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "commands/environment.hpp"
std::string GetEnvBlock() { return {}; }
std::string GetEnvVar(std::string_view) { return {}; }
std::string GetEnvBlockFrom(std::span<const char>) { return {}; }
std::string GetEnvVarFrom(std::span<const char>, std::string_view) { return {}; }
