#pragma once
// Engine start-up and shutdown, and the manager slot table: its fill from the main data file at
// start-up and its refill from the managers in memory after every level load.
//
// Start-up runs in two halves around the creation of the graphics device: the half without
// graphics registers the classes and the process-wide tables and preloads the managers that the
// device and the configuration dialog need; the graphics half starts the job scheduler and the
// shader system, runs the classes' initialise functions, builds the message tables and the
// built-in resource table and loads every global manager.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

class Transform;

// False, logged, when the data folder has no "mainData" or a preloaded manager is missing. Creates
// the global persistent manager, relative paths are taken against the data folder from then on,
// and the built-in resources are read from the resource folder.
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& resourceFolder);
// Registers the classes, message IDs, manager slot classes, default tags and layers, and creates
// the render-texture pool, the screen manager and the GUI event dispatcher. Runs once.
bool InitializeEngine();
// Runs the graphics half, loads every global manager from "mainData" and creates the renderers'
// shared hidden transform; false, logged, on failure.
bool PlayerInitEngineGraphics(int unused = 0);
// Runs once; a second call does nothing.
bool InitializeEngineGraphics(int unused = 0);
// Destroys every object and undoes the start-up in reverse.
void ShutdownEngine();
// Destroys every object: scene game objects first, then the rest, the managers last. With
// keepMarked false nothing survives.
void CleanupAllObjects(bool keepMarked);
// The one hidden transform that renderers without a transform of their own share; null before
// the graphics half of start-up and after shutdown.
Transform* GetRendererSharedTransform();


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
