#pragma once
// Video memory and display-driver detection for the graphics back-ends' capabilities, and the
// version-resource reader the driver detection and the crash report share.
//
// GetVideoMemoryMB asks its sources in a fixed order and names the one that answered:
// 1. "DXGI": the adapter driving the monitor. There is no DXGI on this host, so this source never
//    answers here.
// 2. "sysfs": the display adapters the kernel describes under /sys (the host's counterpart of the
//    video controllers' AdapterRAM): the first DRM card that reports its dedicated memory
//    (device/mem_info_vram_total), else the largest prefetchable memory window (PCI BAR) of a
//    display controller, the boot display first.
// 3. "registry": the display drivers' registry keys (HARDWARE\DEVICEMAP\VIDEO).
// 4. "fallback": 64 MB.

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/PathUnicodeConversion.h"

// --- Version resources -------------------------------------------------------------------------

// A version resource as its source hands it over: the fixed information and the strings of the
// first translation.
struct FileVersionResource
{
    uint32_t fileVersionMS = 0, fileVersionLS = 0;       // (major << 16 | minor), (build << 16 | revision)
    uint32_t productVersionMS = 0, productVersionLS = 0; // the same for the product version
    uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0;
    std::vector<std::pair<std::string, std::string>> strings; // ("CompanyName", "Acme") ...
};
// Fills the resource of the file at the UTF-8 path; false when the file has none.
typedef bool (*FileVersionResourceSource)(const std::string& path, FileVersionResource& resource);
// The libraries of this host carry no version resources: by default no file has one. Tests and
// future sources install a source here (null restores the default).
void SetFileVersionResourceSource(FileVersionResourceSource source);

// One file's version resource.
class FileVersionInfo
{
public:
    enum
    {
        kPathCapacity = kPathBufferSize, // UTF-16 units, terminator included
        kTextCapacity = 1040,            // bytes, terminator included
    };
    struct Version
    {
        uint16_t major = 0, minor = 0, build = 0, revision = 0;
    };

    // Copies the path (UTF-8, stored as UTF-16; a path that does not fit leaves the reader
    // empty), clears every field and loads.
    explicit FileVersionInfo(const char* path);

    bool IsValid() const { return m_Valid; }
    const UTF16* GetPath() const { return m_Path; }
    const Version& GetFileVersion() const { return m_FileVersion; }
    const Version& GetProductVersion() const { return m_ProductVersion; }
    uint32_t GetFileFlagsMask() const { return m_FileFlagsMask; }
    uint32_t GetFileFlags() const { return m_FileFlags; }
    uint32_t GetFileOS() const { return m_FileOS; }
    uint32_t GetFileType() const { return m_FileType; }
    const char* GetCompanyName() const { return m_CompanyName; }
    const char* GetProductName() const { return m_ProductName; }
    const char* GetFileDescription() const { return m_FileDescription; }

    // Copies the named string value into buffer (capacity bytes, terminator included; longer
    // values are cut). False when the reader is empty, an argument is missing or the name is not
    // there; the buffer then holds an empty text (when it has room).
    bool GetStringValue(const char* name, char* buffer, size_t capacity) const;

private:
    UTF16 m_Path[kPathCapacity];
    FileVersionResource m_Resource;
    Version m_FileVersion, m_ProductVersion;
    uint32_t m_FileFlagsMask, m_FileFlags, m_FileOS, m_FileType;
    char m_CompanyName[kTextCapacity];
    char m_ProductName[kTextCapacity];
    char m_FileDescription[kTextCapacity];
    bool m_Valid;
};

// --- Video memory ------------------------------------------------------------------------------

// Megabytes of video memory for the monitor (null: the primary one) and the name of the source
// that answered ("DXGI", "sysfs", "registry", "fallback") when sourceName is set.
int GetVideoMemoryMB(void* monitor, const char** sourceName);

// The DXGI adapter description of the monitor's adapter: a success code (>= 0) and the three byte
// counts, all 0 on failure. This host has no DXGI: it always fails.
int32_t GetVideoMemoryDXGI(void* monitor, uint64_t& dedicatedVideoMemory, uint64_t& dedicatedSystemMemory,
                           uint64_t& sharedSystemMemory);
// The first of dedicated video, dedicated system and shared system memory that is at least 1 MB,
// in megabytes; 0 when none is.
int SelectDXGIVideoMemoryMB(uint64_t dedicatedVideoMemory, uint64_t dedicatedSystemMemory,
                            uint64_t sharedSystemMemory);

// Megabytes of the display adapters under the sysfs root (see above); 0 when none tells.
int GetVideoMemoryFromSysfs();
// The sysfs root the adapters are read from ("/sys" by default; "" restores it). Tests point it
// at a tree of their own.
void SetVideoMemorySysfsRoot(const std::string& root);

// Megabytes from the display drivers' registry keys: for the devices "\Device\Video0" to
// "\Device\Video7" of "HARDWARE\DEVICEMAP\VIDEO", the first whose key has a non-zero
// "HardwareInformation.MemorySize" and whose "InstalledDisplayDrivers" is not exactly "vga";
// 0 when none.
int GetVideoMemoryFromRegistry();

// --- Display driver ----------------------------------------------------------------------------

struct DriverVersion
{
    uint32_t high = 0; // major << 16 | minor
    uint32_t low = 0;  // build << 16 | revision
};
// The driver version of a file version; false (version untouched) unless major and minor are
// both non-zero.
bool MakeDriverVersion(const FileVersionInfo::Version& fileVersion, DriverVersion& version);

// The first display device's registry key ("SYSTEM\CurrentControlSet\..."), its driver name
// ("InstalledDisplayDrivers", first string) and the version of "<driver>.dll". True when a
// version was found; outputs written on the way stay written.
bool GetVideoDriverInfo(std::string& registryKey, std::string& driverName, DriverVersion& version);
