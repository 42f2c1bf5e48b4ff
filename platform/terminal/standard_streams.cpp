// Standard output and standard error written directly, without the terminal.
#include "platform/terminal/standard_streams.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"

namespace platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool WriteLinesToStandardOutput(std::span<const std::string> cp437Lines) {
    std::string text;
    for (const std::string& line : cp437Lines) text += Cp437ToUtf8(line) + "\n";
    return WriteAll(STDOUT_FILENO, text);
}

std::string EscapeHostText(std::string_view hostText) {
    std::string safe;
    std::size_t position = 0;
    while (position < hostText.size()) {
        const auto byte = static_cast<unsigned char>(hostText[position]);
        const std::size_t start = position;
        const std::optional<char32_t> codePoint = DecodeUtf8(hostText, position);
        // C1 controls (U+0080 to U+009F) act on terminals too.
        const bool printable = codePoint && *codePoint >= 0x20 && *codePoint != 0x7F &&
                               !(*codePoint >= 0x80 && *codePoint < 0xA0);
        if (printable && byte != '\\') {
            safe.append(hostText.substr(start, position - start));
            continue;
        }
        if (byte == '\\') {
            safe += "\\\\";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
            safe += hex;
        }
        position = start + 1;
    }
    return safe;
}

void WriteDiagnostic(std::string_view hostText) { WriteAll(STDERR_FILENO, EscapeHostText(hostText) + "\n"); }

}  // namespace platform
