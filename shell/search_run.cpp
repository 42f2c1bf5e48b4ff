// The search run: the empty result list, full-screen mode and the frame, one pass of the
// tree walk per requested drive, the report of a drive that cannot be entered, the close
// of the list, and the hand-off to the browser or "No Matches Found".
#include "shell/search_run.hpp"

#include <optional>
#include <string>

#include "browser/browse.hpp"
#include "browser/frame.hpp"
#include "console/cursor.hpp"
#include "platform/console/console_library.hpp"
#include "platform/console/runtime.hpp"
#include "platform/dos/dos_services.hpp"
#include "platform/text/ascii.hpp"
#include "search/result_list.hpp"
#include "search/tree_walk.hpp"
#include "shell/presentation.hpp"
#include "shell/screen_layout.hpp"
#include "shell/screen_output.hpp"
#include "shell/startup.hpp"
#include "shell/status_panel.hpp"

namespace {

// One pass of the drive loop over the first letter of DriveList (or the current drive).
void SearchNextDrive() {
    int pendingError = platform::DosOk;
    char requested = '\0';
    if (!DriveList.Empty()) {
        requested = platform::AsciiUpper(DriveList.Chars[0]);
        const std::string root{DriveList.Chars[0], ':', '\\'};
        pendingError = platform::ChangeDirectory(root);
        SearchedDrives[0] = requested;
    }

    if (pendingError == platform::DosOk) {
        WriteAt(layout::DirectoryLineRow, layout::DirectoryLineColumn, RoleColour(ColourRole::Values),
                std::string{SearchedDrives[0], ':', '\\'});
        SearchDirectory("");
        WalkTree("");
        // The walk writes the counters once per folder it enters: a drive whose files all
        // lie in its root would otherwise still show those of the drive before.
        WriteCounters(FileCount, TotalBytes);
        if (DriveCount < 26) {
            ++DriveCount;
            SearchedDrives[DriveCount] = SearchedDrives[0];
        }
    } else {
        if (DriveWarningPending) MessageBox(std::string("No Drive ") + requested + ":");
        DriveWarningPending = false;
    }

    if (!DriveList.Empty()) DriveList = DriveList.View().substr(1);
}

}  // namespace

void SearchRun() {
    CreateResultList();
    const int mode = VideoModeForRun();
    platform::BeginFullScreen(mode < 0 ? std::nullopt : std::optional<int>(mode));
    HideCursor();
    PaintFrame();
    // The walk may take long before its first update; the frame is shown before it starts.
    platform::PresentScreenNow();

    do {
        SearchNextDrive();
    } while (!DriveList.Empty() && !OutOfMemory);

    CloseResultList();

    if (FileCount > 0) {
        BrowseResults();
    } else {
        MessageBox("No Matches Found");
    }
    platform::Halt(0);
}
