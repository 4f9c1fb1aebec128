#pragma once
// A started player for benchmark programs: the engine without game data, the managers a game
// without data starts with, no frame-rate target and no vSync, one frame already run (the first
// frame creates what later frames reuse). Once per process.

#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"

inline void StartPlayerWithoutData(bool batchMode)
{
    static bool started = false;
    if (started)
        return;
    new StandalonePersistentManager(2);
    InitializeEngine();
    InitializeEngineGraphics();
    FillManagerSlotTable({});
    SetScriptTargetFrameRate(0);
    QualitySettings* quality = GetQualitySettingsPtr();
    quality->GetLevel(quality->GetCurrentIndex()).vSyncCount = 0;
    PlayerLoop(batchMode, true);
    started = true;
}
