// Standard output and standard error written directly, without the terminal.
#include "platform/terminal/standard_streams.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/host_terminal.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/utf8.hpp"

namespace platform {
namespace {

// The errno of the write that failed, 0 when all bytes went out.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

int WriteLinesForLocale(std::span<const std::string> cp437Lines) {
    const bool utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    std::string text;
    for (const std::string& line : cp437Lines) {
        if (utf8) {
            text += Cp437ToUtf8(line);
        } else {
            for (const char c : line) text += Cp437ToAscii(static_cast<std::uint8_t>(c));
        }
        text += '\n';
    }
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

void WriteDiagnosticOnALineOfItsOwn(std::string_view hostText) {
    std::string text;
    winsize size{};
    // A terminal that cannot place the cursor (or a file) gets the line alone.
    if (::isatty(STDERR_FILENO) == 1 && TermRefusal(std::getenv("TERM")).empty() &&
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        // A whole row of blanks from column 1 stops on the row's last column (the wrap
        // comes only with the next character), from any other column it wraps to the
        // next row; the carriage return then leaves the cursor in column 1.
        text.assign(size.ws_col, ' ');
        text += '\r';
    }
    text += EscapeHostText(hostText);
    text += '\n';
    WriteAll(STDERR_FILENO, text);
}

}  // namespace platform
