#pragma once
// The lost-device flag the context and the device share.

void SetD3D9DeviceLost(bool lost);
bool IsD3D9DeviceLost();
