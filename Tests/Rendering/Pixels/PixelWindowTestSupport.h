#pragma once
// The size of the window the camera pixel tests draw into.

constexpr int kWidth = 64;
constexpr int kHeight = 48;
