// Looking a variable up in the environment block the program was given.
#include "commands/environment.hpp"

#include <cstddef>

#include "platform/dos/dos_services.hpp"

namespace {

constexpr std::size_t MaxEnvText = 255;

// A byte of the block; past its end the block reads as NULs, so a block that lacks its
// closing double NUL still ends the copy.
char BlockByte(std::span<const char> block, std::size_t index) {
    return index < block.size() ? block[index] : '\0';
}

}  // namespace

std::string GetEnvBlockFrom(std::span<const char> block) {
    std::string result;
    if (block.empty()) return result;
    std::size_t index = 0;
    // The first byte is always taken; the copy goes on until the next two bytes are both
    // NUL, which leaves out the NUL after the last entry.
    do {
        if (result.size() < MaxEnvText) result.push_back(block[index]);
        ++index;
    } while (BlockByte(block, index) != '\0' || BlockByte(block, index + 1) != '\0');
    return result;
}

std::string GetEnvVarFrom(std::span<const char> block, std::string_view name) {
    const std::string text = GetEnvBlockFrom(block);
    // A plain substring search, not tied to the start of an entry: a longer name that
    // contains this one (MYCOMSPEC) is found when it stands first.
    const std::size_t occurrence = text.find(name);
    if (occurrence == std::string::npos) return {};

    std::string value = text.substr(occurrence);
    const std::size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul + 1);

    const std::size_t equals = value.find('=');
    if (equals != std::string::npos) value.erase(0, equals + 1);

    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    return value;
}

std::string GetEnvBlock() { return GetEnvBlockFrom(platform::EnvironmentBlock()); }

std::string GetEnvVar(std::string_view name) { return GetEnvVarFrom(platform::EnvironmentBlock(), name); }
