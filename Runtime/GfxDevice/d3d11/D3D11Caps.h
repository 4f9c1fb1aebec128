#pragma once
// Fills the capability record from the Direct3D 11 device: identification from the DXGI
// adapter, and limits and features from the device's feature level.

struct GraphicsCapabilities;

// 0 for 9.1 and unknown levels, 1 for 9.2, 2 for 9.3, 3 for 10.0, 4 for 10.1, 5 for 11.0.
int GetD3D11FeatureLevelIndex(int featureLevel);
void InitD3D11Caps(GraphicsCapabilities& caps);
