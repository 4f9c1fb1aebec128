#pragma once
// Two-dimensional improved gradient noise, shared by the terrain's detail and tree placement and
// the script API's Mathf.PerlinNoise.

// Improved noise at (|x|, |y|, 0), unscaled: roughly -0.69 to 0.79.
float PerlinNoise2D(float x, float y);
