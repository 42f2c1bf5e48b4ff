// The status panel's cells. Every write stops short of column 80, so a value that grows
// never overwrites the frame's right border and the screen never scrolls.
#include "shell/status_panel.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/console/heap.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/cp437.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup_state.hpp"

namespace {

using namespace layout;

constexpr int ValueAttribute = 15;

// Writes text from column on, cut so that nothing reaches column 80.
void WriteInPanel(int row, int column, std::uint8_t attribute, std::string_view text) {
    if (column > PanelLastColumn) return;
    const auto room = static_cast<std::size_t>(PanelLastColumn - column + 1);
    WriteAt(row, column, attribute, text.substr(0, std::min(text.size(), room)));
}

// A number and the suffix directly after it.
void WriteNumberAndSuffix(int row, int column, std::int64_t value, std::string_view suffix) {
    const std::string digits = std::to_string(value);
    WriteInPanel(row, column, ValueAttribute, digits);
    if (!suffix.empty()) {
        WriteInPanel(row, column + static_cast<int>(digits.size()), RoleColour(ColourRole::StatusLabels),
                     suffix);
    }
}

// A figure that replaces an earlier one: blanks after it (and its suffix) up to the
// panel's last column, so nothing of a longer earlier figure is left, however many
// digits shorter the new one is.
void RewriteNumberAndSuffix(int row, int column, std::int64_t value, std::string_view suffix) {
    const int suffixColumn = column + static_cast<int>(std::to_string(value).size());
    std::string tail(suffix);
    tail.resize(static_cast<std::size_t>(std::max(PanelLastColumn - suffixColumn + 1, 0)), ' ');
    WriteNumberAndSuffix(row, column, value, tail);
}

// The number is written whole (a 64-bit count has at most 19 digits, which fit in
// columns 61-79); the suffix and the blanks that erase a longer earlier figure run up
// to column 79 and never reach the frame line in column 80.
void WriteFreeSpace(std::int64_t freeBytes) {
    std::string number = std::to_string(freeBytes);
    WriteAt(DiskFreeRow, DiskFreeColumn, RoleColour(ColourRole::Values), number);
    int suffixColumn = DiskFreeColumn + static_cast<int>(number.size());
    int room = PanelLastColumn - suffixColumn + 1;
    if (room <= 0) {
        return;
    }
    std::string suffix = " bytes     ";
    suffix.resize(static_cast<std::size_t>(room), ' ');
    WriteAt(DiskFreeRow, suffixColumn, RoleColour(ColourRole::StatusLabels), suffix);
}

}  // namespace

void PaintStatusPanel() {
    const std::uint8_t labels = RoleColour(ColourRole::StatusLabels);
    WriteAt(FilesFoundRow, PanelLabelColumn, labels, "Files found:");
    WriteNumberAndSuffix(FilesFoundRow, FilesFoundColumn, 0, {});
    WriteAt(BytesRow, PanelLabelColumn, labels, "Files take up ");
    WriteNumberAndSuffix(BytesRow, BytesColumn, 0, " bytes");
    WriteAt(DriveRow, PanelLabelColumn, labels, "Drive ");
    WriteAt(DriveRow, DriveColumn, ValueAttribute,
            platform::Utf8ToCp437(std::string_view(StartDir).substr(0, 2), '?', true));
    WriteAt(FreeMemoryRow, PanelLabelColumn, labels, "Free memory: ");
    WriteNumberAndSuffix(FreeMemoryRow, FreeMemoryColumn, platform::HeapFreeBytes(), " bytes");

    WriteAt(DiskFreeRow, PanelLabelColumn, labels, "Diskspace free: ");
    const std::string freeSpace = std::to_string(platform::FreeSpaceOfCurrentDrive());
    WriteInPanel(DiskFreeRow, DiskFreeColumn, ValueAttribute, freeSpace);
    WriteInPanel(DiskFreeRow, DiskFreeColumn + static_cast<int>(freeSpace.size()) + 1, labels, "bytes");
}

void WriteCounters(int fileCount, std::int64_t totalBytes) {
    RewriteNumberAndSuffix(FilesFoundRow, FilesFoundColumn, fileCount, {});
    RewriteNumberAndSuffix(BytesRow, BytesColumn, totalBytes, " bytes");
    RewriteNumberAndSuffix(FreeMemoryRow, FreeMemoryColumn, platform::HeapFreeBytes(), " bytes");
}

void ShowDrive(char letter) {
    WriteAt(DriveRow, PanelLabelColumn, RoleColour(ColourRole::StatusLabels), "Drive ");
    WriteAt(DriveRow, DriveColumn, RoleColour(ColourRole::Values), std::string{letter, ':'});
    WriteAt(DiskFreeRow, PanelLabelColumn, RoleColour(ColourRole::StatusLabels), "Diskspace free: ");
    WriteFreeSpace(platform::FreeSpaceOfCurrentDrive());
}
