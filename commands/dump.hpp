// Writing the result list to a text file.
#pragma once

void DumpList();
