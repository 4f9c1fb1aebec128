#pragma once
// What the physics subsystem offers the others through the engine services: rigid body states.

// Installs the physics service (the previous one comes back on removal).
void InstallPhysicsService();
void RemovePhysicsService();
