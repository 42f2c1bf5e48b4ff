// The video interrupt facade over the emulated text screen: cursor shape, scrolling of
// a rectangle, mode query, EGA query, and block copies to and from screen memory.
#include "platform/console/video_bios.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/console/console_state.hpp"
#include "platform/console/host_characters.hpp"

namespace platform {

namespace console_detail {

// Keeps the text screen in two parallel arrays, Screen with a character and an attribute byte per
// cell and ScreenHost with a host character per cell. VideoInterrupt picks a function by AH, and
// its scroll moves both arrays together. The block copies move only the bytes of Screen through
// the caller's buffer, so the host characters wait in a record keyed by the buffer's address, and
// a copy out has to come before the copy back that restores them. Scrolls and copies to the screen
// end in ScreenChanged, unless the copy gives back the main screen.
ScreenImage Screen{};
HostPlane ScreenHost{};

// Fills both planes but does not call ScreenChanged. Attribute 0x07 is light grey on black.
void BlankScreen() {
    for (std::size_t i = 0; i < Screen.size(); i += 2) {
        Screen[i] = ' ';
        Screen[i + 1] = 0x07;
    }
    ScreenHost.fill(NoHostCharacter);
}

namespace {
// The copy taken in line mode: where it went and what it held.
const std::uint8_t* mainScreenBuffer = nullptr;
std::size_t mainScreenOffset = 0;
std::vector<std::uint8_t> mainScreenImage;

// The host characters of each copy of the screen, kept beside the copy's buffer (a
// buffer holds the bytes of the screen memory only). A cell gets its host character
// back only while the buffer still holds the byte and attribute it was copied with.
struct HostCopy {
    std::size_t FirstCell = 0;
    std::vector<std::uint8_t> Bytes;
    std::vector<HostCharacter> Characters;
};
// The address serves only as a key and is not read through, so an entry may outlive its buffer. A
// later copy into the same buffer replaces it.
std::map<const std::uint8_t*, HostCopy> hostCopies;

void KeepHostCharacters(const std::uint8_t* destination, std::size_t offset, std::size_t bytes) {
    // An odd offset starts on an attribute byte, so the buffer's pairs would not line up with
    // cells. The older record goes too, as the buffer has just been overwritten.
    if (offset % 2 != 0) {
        hostCopies.erase(destination);
        return;
    }
    HostCopy& copy = hostCopies[destination];
    copy.FirstCell = offset / 2;
    copy.Bytes.assign(destination, destination + bytes);
    // Offset 160 with 320 bytes gives cells 80 to 239, which are rows 2 and 3. A lone last byte
    // gets no host character, because bytes / 2 rounds down.
    copy.Characters.assign(ScreenHost.begin() + static_cast<std::ptrdiff_t>(copy.FirstCell),
                           ScreenHost.begin() + static_cast<std::ptrdiff_t>(copy.FirstCell + bytes / 2));
}

void TakeBackHostCharacters(const std::uint8_t* source, std::size_t offset, std::size_t bytes) {
    const std::size_t firstCell = offset / 2;
    // Rounds up so that a cell touched by one byte only is cleared as well: offset 1 with 2 bytes
    // clears cells 0 and 1.
    const std::size_t lastCell = std::min<std::size_t>((offset + bytes + 1) / 2, ScreenCells);
    for (std::size_t cell = firstCell; cell < lastCell; ++cell) ScreenHost[cell] = NoHostCharacter;
    const auto found = hostCopies.find(source);
    if (found != hostCopies.end() && offset % 2 == 0 && found->second.FirstCell == firstCell) {
        const HostCopy& copy = found->second;
        for (std::size_t i = 0; i < copy.Characters.size() && 2 * i + 1 < bytes; ++i) {
            if (source[2 * i] == copy.Bytes[2 * i] && source[2 * i + 1] == copy.Bytes[2 * i + 1])
                ScreenHost[firstCell + i] = copy.Characters[i];
        }
    }
    // The copy may start or end inside a wide character, or the byte comparison may have kept just
    // one of its halves.
    for (int row = 1; row <= ScreenRows; ++row) RepairWideCharacters(ScreenHost, row);
}

// The lengths are compared before memcmp, which therefore stays inside the recorded image.
bool IsMainScreenImage(const std::uint8_t* source, std::size_t offset, std::size_t bytes) {
    return source != nullptr && source == mainScreenBuffer && offset == mainScreenOffset &&
           bytes == mainScreenImage.size() && std::memcmp(source, mainScreenImage.data(), bytes) == 0;
}

void RecordMainScreenImage(const std::uint8_t* destination, std::size_t offset, std::size_t bytes) {
    mainScreenBuffer = destination;
    mainScreenOffset = offset;
    mainScreenImage.assign(destination, destination + bytes);
}

}  // namespace

void ResetScreenCopies() {
    mainScreenBuffer = nullptr;
    mainScreenOffset = 0;
    mainScreenImage.clear();
    hostCopies.clear();
}

}  // namespace console_detail

using namespace console_detail;

namespace {

constexpr std::uint8_t BiosBlank = ' ';

void ScrollRectangle(const Registers& regs, bool down) {
    const int left = regs.CL;
    const int top = regs.CH;
    // Left and top need no limit of their own: one beyond the screen fails the next test, and
    // nothing scrolls.
    const int right = std::min<int>(regs.DL, ScreenColumns - 1);
    const int bottom = std::min<int>(regs.DH, ScreenRows - 1);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    // With rows 5 to 10 and AL 2, scrolling up moves rows 7 to 10 onto 5 to 8 and blanks 9 and 10.
    // When lines equals the height, no row moves and all are blanked.
    const int lines = (regs.AL == 0 || regs.AL > height) ? height : regs.AL;
    // The registers count rows and columns from 0.
    const auto cell = [](int row, int column) { return CellOffset(column + 1, row + 1); };
    const auto host = [](int row, int column) { return &ScreenHost[CellIndex(column + 1, row + 1)]; };
    const auto rowBytes = static_cast<std::size_t>((right - left + 1) * 2);
    const auto rowCells = static_cast<std::size_t>(right - left + 1);
    const auto moveRow = [&](int to, int from) {
        std::memmove(&Screen[cell(to, left)], &Screen[cell(from, left)], rowBytes);
        std::copy_n(host(from, left), rowCells, host(to, left));
    };
    // Rows are taken from the side they move towards, so each is read before another row is
    // written over it.
    if (!down) {
        for (int row = top; row + lines <= bottom; ++row) moveRow(row, row + lines);
    } else {
        for (int row = bottom; row - lines >= top; --row) moveRow(row, row - lines);
    }
    const int firstBlank = down ? top : bottom - lines + 1;
    for (int row = firstBlank; row < firstBlank + lines; ++row) {
        for (int column = left; column <= right; ++column) {
            Screen[cell(row, column)] = BiosBlank;
            Screen[cell(row, column) + 1] = regs.BH;
            *host(row, column) = NoHostCharacter;
        }
    }
    // A wide character across the rectangle's edge keeps one half only.
    for (int row = top; row <= bottom; ++row) RepairWideCharacters(ScreenHost, row + 1);
}

// Offset 3990 with 20 bytes gives 10. A result of 0 makes both block copies return without
// touching anything.
std::size_t ClampedLength(std::uint16_t offset, std::size_t bytes) {
    if (offset >= ScreenBytes) return 0;
    return std::min<std::size_t>(bytes, ScreenBytes - offset);
}

}  // namespace

void VideoInterrupt(Registers& regs) {
    switch (regs.AH) {
        case 0x01:
            Console.CursorShape = regs.CX();
            ScreenChanged();
            break;
        case 0x03:
            // The console counts the cursor from 1, the registers from 0.
            regs.DH = static_cast<std::uint8_t>(Console.CursorRow - 1);
            regs.DL = static_cast<std::uint8_t>(Console.CursorColumn - 1);
            regs.SetCX(Console.CursorShape);
            break;
        case 0x06:
        case 0x07:
            ScrollRectangle(regs, regs.AH == 0x07);
            ScreenChanged();
            break;
        case 0x0F:
            regs.AL = static_cast<std::uint8_t>(Console.VideoMode);
            regs.AH = ScreenColumns;
            regs.BH = 0;
            break;
        case 0x12:
            if (regs.BL == 0x10) {
                // An EGA or later adapter with colour monitor and 256 KB.
                regs.BH = 0;
                regs.BL = 3;
                regs.SetCX(0x0009);
            }
            break;
        default:
            break;
    }
}

std::span<std::uint8_t, ScreenBytes> ScreenMemoryAt(std::uint16_t /*segment*/) { return Screen; }

std::span<const HostCharacter, ScreenCells> HostCharactersOnScreen() { return ScreenHost; }

std::uint16_t CurrentCursorShape() { return Console.CursorShape; }

void BlockCopyFromScreen(std::uint16_t /*segment*/, std::uint16_t offset, std::uint8_t* destination,
                         std::size_t bytes) {
    const std::size_t length = ClampedLength(offset, bytes);
    if (destination == nullptr || length == 0) return;
    std::memmove(destination, &Screen[offset], length);
    // Has to follow the memmove, since it records the bytes it finds in the destination.
    KeepHostCharacters(destination, offset, length);
    if (!Console.FullScreen) RecordMainScreenImage(destination, offset, length);
}

void BlockCopyToScreen(const std::uint8_t* source, std::uint16_t /*segment*/, std::uint16_t offset,
                       std::size_t bytes) {
    const std::size_t length = ClampedLength(offset, bytes);
    if (source == nullptr || length == 0) return;
    // One changed byte, or another buffer, offset or length, makes this an ordinary copy that
    // stays in full-screen mode.
    const bool givesBackMainScreen = Console.FullScreen && IsMainScreenImage(source, offset, length);
    std::memmove(&Screen[offset], source, length);
    TakeBackHostCharacters(source, offset, length);
    if (givesBackMainScreen) {
        GiveBackMainScreen();
    } else {
        ScreenChanged();
    }
}

}  // namespace platform
