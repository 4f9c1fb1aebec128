#pragma once
// Filling the manager slot table from the managers in memory: at start-up after the global
// managers were loaded, and after every level load.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

// Loads the five managers that the graphics device and the configuration dialog need (player
// settings, input manager, build settings, render manager, quality settings) from the file at
// path, the manager of slot s under path ID s + 1; the error text, empty on success.
std::string PreloadGlobalManagers(const std::string& path);

// Loads the managers of the global slots 0 to 16 from the file at path (a manager the file does
// not store starts with its defaults), checks them and raises the instance-ID floor; the error
// text, empty on success.
std::string PlayerLoadGlobalManagers(const std::string& path);

// A manager that the data does not store: made with its defaults, reset, awakened with load mode
// 0 and named after its class. Null when the class cannot be produced.
GameManager* ProduceDefaultManager(int classID);

// Puts the one manager of each slot's class (derived classes included) into its slot; returns
// " Too many instances of <class>" or " Missing <class>" for each global slot that is not filled by
// exactly one manager (the level slots may stay empty).
std::string CheckGlobalManagers();

// The refill after a level load: every slot gets the manager of exactly its class that is in
// memory (the lowest address when there are several, reported), or a manager with defaults. The
// listed IDs are only checked to name managers.
void FillManagerSlotTable(const std::vector<InstanceID>& managerIDs);
