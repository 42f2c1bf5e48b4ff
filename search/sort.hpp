// Sorting the result list by name.
#pragma once

// Puts the list in name order once (later calls do nothing) and sets Sorted.
void SortList();
// The same order without the temporary index SortList sorts by: the records merged in
// place. SortList falls back to it when there is no memory for the index.
void SortListInPlace();
