// Looking the tagged files up again after a command.
#pragma once

void RefreshTagList();
