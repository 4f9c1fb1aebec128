#pragma once

// Registers the start-up callbacks of every engine class. Classes whose implementation is not
// part of this build are registered from the engine class table with their name, base and
// abstract flag but no factory, so files naming them still resolve and creating one gives null.
void RegisterAllClasses();
