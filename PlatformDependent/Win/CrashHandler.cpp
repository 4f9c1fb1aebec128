#include "PlatformDependent/Win/CrashHandler.h"

namespace
{
CrashHandler* gInstalledCrashHandler = nullptr;
bool gEngineFilterInstalled = false;
}

CrashHandler::CrashHandler(const char* reporterCommand, const char* applicationName, const char* versionText,
                           const std::string& baseFolder)
    : m_ReporterCommand(reporterCommand != nullptr ? reporterCommand : ""),
      m_ApplicationName(applicationName != nullptr ? applicationName : ""),
      m_VersionText(versionText != nullptr ? versionText : ""), m_BaseFolder(baseFolder)
{
}

void CrashHandler::SetCrashCallback(CrashCallback callback, bool silent)
{
    m_Callback = callback;
    m_Silent = silent;
}

bool CrashHandler::InstallCrashHandler()
{
    m_Installed = true;
    gInstalledCrashHandler = this;
    return true;
}

void CrashHandler::AddCrashReportFile(const std::string& path, const std::string& description)
{
    m_ExtraFiles.push_back(ExtraFile{path, description});
}

CrashHandler* GetInstalledCrashHandler()
{
    return gInstalledCrashHandler;
}

void InstallEngineExceptionFilter()
{
    gEngineFilterInstalled = true;
}

bool IsEngineExceptionFilterInstalled()
{
    return gEngineFilterInstalled;
}
