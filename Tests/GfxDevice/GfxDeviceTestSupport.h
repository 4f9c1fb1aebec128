#pragma once
// Shared by the device tests: what the log prints while a device or a program is made, and the
// vertex colour order of the capability record set for a while.

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Core/CoreTestSupport.h"

// Captures standard output with the player log file off, so every log line is printed there.
class PrintedLog : public StdoutCapture
{
public:
    PrintedLog() { SetPlayerLogSettingQuery(&LogToStdout); }
    ~PrintedLog() { SetPlayerLogSettingQuery(nullptr); }

private:
    static PlayerLogSetting LogToStdout() { return kPlayerLogOff; }
};

// Sets the vertex colour order of the capability record and restores it.
class BGRAColors
{
public:
    explicit BGRAColors(bool on) : m_Saved(gGraphicsCaps.usesBGRAVertexColors) { gGraphicsCaps.usesBGRAVertexColors = on; }
    ~BGRAColors() { gGraphicsCaps.usesBGRAVertexColors = m_Saved; }
    BGRAColors(const BGRAColors&) = delete;
    BGRAColors& operator=(const BGRAColors&) = delete;

private:
    bool m_Saved;
};
