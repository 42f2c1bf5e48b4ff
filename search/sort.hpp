// The bucket sort of the result list by display line.
#pragma once

void SortList();
