// The browser's key loop.
#pragma once

void BrowseResults();
