#pragma once
// Information about the machine the player runs on.

// Processors online; 1 when the system reports none.
int GetProcessorCount();
