#pragma once
// Filling the manager slot table from the managers in memory: at start-up after the global
// managers were loaded, and after every level load.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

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
