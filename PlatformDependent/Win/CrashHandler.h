#pragma once
// The crash handler as start-up configures it: the application's name and version, the folder
// the crash reports go beside, the start-up code's callback and the extra files a report
// carries (the log). Installing it records it as the process's crash handler; the signal chain
// that writes the crash folder is not part of this player yet, so a crash ends the process as
// the system ends it.

#include <string>
#include <vector>

class CrashHandler
{
public:
    typedef void (*CrashCallback)(const char* crashFolder);

    struct ExtraFile
    {
        std::string path;
        std::string description;
    };

    // reporterCommand may be null (the player never starts a reporter).
    CrashHandler(const char* reporterCommand, const char* applicationName, const char* versionText,
                 const std::string& baseFolder);

    void SetCrashCallback(CrashCallback callback, bool silent);
    bool InstallCrashHandler();
    bool IsInstalled() const { return m_Installed; }
    void AddCrashReportFile(const std::string& path, const std::string& description);

    const std::string& GetApplicationName() const { return m_ApplicationName; }
    const std::string& GetVersionText() const { return m_VersionText; }
    const std::string& GetBaseFolder() const { return m_BaseFolder; }
    const std::vector<ExtraFile>& GetExtraFiles() const { return m_ExtraFiles; }
    CrashCallback GetCrashCallback() const { return m_Callback; }
    bool IsSilent() const { return m_Silent; }

private:
    std::string m_ReporterCommand;
    std::string m_ApplicationName;
    std::string m_VersionText;
    std::string m_BaseFolder;
    std::vector<ExtraFile> m_ExtraFiles;
    CrashCallback m_Callback = nullptr;
    bool m_Silent = false;
    bool m_Installed = false;
};

// The installed crash handler; null before InstallCrashHandler.
CrashHandler* GetInstalledCrashHandler();
// The engine's own filter, installed after the crash handler so that it runs first.
void InstallEngineExceptionFilter();
bool IsEngineExceptionFilterInstalled();
