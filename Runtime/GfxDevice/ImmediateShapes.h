#pragma once
// Debug shapes drawn through the device's immediate mode.

// Shapes of DrawImmediateShape.
enum ImmediateShape
{
    kImmediateShapeCube = 0,   // half-size = size: six quads, 24 vertices
    kImmediateShapeSphere = 1, // radius = size, as a dodecahedron around that sphere: 36 triangles, 108 vertices
};

// Draws the shape centred on (x, y, z) with the current device state; the normal is (0, 0, 0)
// and faces wind so that the cross product of their first two edges points outward. Any other
// shape logs "Unknown ImmediateShape" and draws nothing, as does a missing device (with its own
// error).
void DrawImmediateShape(float x, float y, float z, float size, int shape);
