// The search run over the requested drives and the hand-off to the browser.
#pragma once

void SearchRun();
