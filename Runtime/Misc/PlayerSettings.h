#pragma once
// The settings the game's author chose for the player: company and product names, the default
// screen size and full-screen flag, the configuration dialog, running in the background, the
// aspect ratios the resolution list offers, the default rendering path and the log file switch.
// Loaded from "mainData" before the graphics device exists; while one exists, the log output asks
// it whether to write the player log.

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/LogAssert.h"

// The aspect ratios the resolution list offers; "Others" covers every size near none of the four.
struct AspectRatios
{
    bool m_4_3 = true;
    bool m_5_4 = true;
    bool m_16_10 = true;
    bool m_16_9 = true;
    bool m_Others = true;

    static const char* GetTypeString() { return "AspectRatios"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_4_3, "4:3");
        transfer.Transfer(m_5_4, "5:4");
        transfer.Transfer(m_16_10, "16:10");
        transfer.Transfer(m_16_9, "16:9");
        transfer.Transfer(m_Others, "Others");
        transfer.Align();
    }
};

class PlayerSettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(PlayerSettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The rendering paths a camera may ask for.
    enum RenderingPath
    {
        kRenderPathVertexLit = 0,
        kRenderPathForward = 1,
        kRenderPathPrePass = 2,
    };
    // When the configuration dialog appears.
    enum ResolutionDialogSetting
    {
        kResolutionDialogDisabled = 0,
        kResolutionDialogEnabled = 1,
        kResolutionDialogHiddenByDefault = 2, // only while Shift, Ctrl or Alt is held
    };

    // Installs the log's player-log query.
    PlayerSettings(MemoryLabel& label, CreationMode mode);
    // Removes the query when no other player settings object is left.
    ~PlayerSettings() override;

    // Registers the former stored names of the web screen size.
    static void InitializeClass();
    static void CleanupClass() {}

    // Clamps the rendering path into 0..2.
    void CheckConsistency() override;
    void AfterLoad(int loadMode) override;

    // True when a display of that size is offered: a size within 0.05 of one of the four named
    // ratios is offered exactly when that ratio is set, any other size when "Others" is set.
    bool IsAspectRatioSupported(int width, int height) const;

    const std::string& GetCompanyName() const { return companyName; }
    const std::string& GetProductName() const { return productName; }
    void SetCompanyName(const std::string& name) { companyName = name; }
    void SetProductName(const std::string& name) { productName = name; }
    // Never serialized: they stay empty in this player.
    const std::string& GetAbsoluteURL() const { return m_AbsoluteURL; }
    const std::string& GetSrcValue() const { return m_SrcValue; }

    int GetDefaultScreenWidth() const { return defaultScreenWidth; }
    int GetDefaultScreenHeight() const { return defaultScreenHeight; }
    int GetDefaultWebScreenWidth() const { return defaultScreenWidthWeb; }
    int GetDefaultWebScreenHeight() const { return defaultScreenHeightWeb; }
    bool GetDefaultIsFullScreen() const { return defaultIsFullScreen; }
    int GetDisplayResolutionDialog() const { return displayResolutionDialog; }
    int GetRenderingPath() const { return m_RenderingPath; }
    // Stores the path clamped into 0..2.
    void SetRenderingPath(int path);
    bool GetRunInBackground() const { return runInBackground; }
    void SetRunInBackground(bool run) { runInBackground = run; }
    bool GetUsePlayerLog() const { return usePlayerLog; }
    void SetUsePlayerLog(bool use) { usePlayerLog = use; }
    const AspectRatios& GetSupportedAspectRatios() const { return m_SupportedAspectRatios; }
    AspectRatios& GetSupportedAspectRatios() { return m_SupportedAspectRatios; }

    // Serialized fields, in stored order. Those marked "carried" are kept for the data only.
    bool AndroidProfiler = false;        // carried
    int defaultScreenOrientation = 0;    // carried
    int targetDevice = 2;                // carried
    int targetPlatform = 1;              // carried
    int targetResolution = 0;            // carried
    std::string companyName;
    std::string productName;
    std::string m_UnusedString;          // read and ignored
    int defaultScreenWidth = 1024;
    int defaultScreenHeight = 768;
    int defaultScreenWidthWeb = 600;     // carried
    int defaultScreenHeightWeb = 450;    // carried
    int m_RenderingPath = kRenderPathForward;
    int displayResolutionDialog = kResolutionDialogEnabled;
    bool allowedAutorotateToPortrait = true;           // carried
    bool allowedAutorotateToPortraitUpsideDown = true; // carried
    bool allowedAutorotateToLandscapeRight = true;     // carried
    bool allowedAutorotateToLandscapeLeft = true;      // carried
    bool useOSAutorotation = true;                     // carried
    bool use32BitDisplayBuffer = false;                // carried
    bool defaultIsFullScreen = false;
    bool useAlphaInDashboard = false;    // carried
    bool runInBackground = false;
    bool captureSingleScreen = false;    // carried
    bool overrideIPodMusic = false;      // carried
    bool usePlayerLog = true;
    bool m_UnusedBool = false;           // read and ignored
    bool xboxSkinOnGPU = true;           // carried
    AspectRatios m_SupportedAspectRatios;

private:
    std::string m_AbsoluteURL;
    std::string m_SrcValue;
};

template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(targetPlatform, "targetPlatform");
    transfer.Transfer(targetResolution, "targetResolution");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    transfer.Transfer(m_UnusedString, "m_UnusedString");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Align();
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(useAlphaInDashboard, "useAlphaInDashboard");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(m_UnusedBool, "m_UnusedBool");
    transfer.Transfer(xboxSkinOnGPU, "xboxSkinOnGPU");
    transfer.Align();
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
}

// The manager of slot 0; null before the managers are loaded.
PlayerSettings* GetPlayerSettingsPtr();
// The caller knows the managers are loaded.
PlayerSettings& GetPlayerSettings();
// The log output's question: missing while slot 0 is empty, else "usePlayerLog" of the settings
// there. Installed by every player settings object while one exists.
PlayerLogSetting QueryPlayerLogSetting();
