/*
 * Finds the amount of video memory and the display driver, and reads file version data through a
 * source installed at run time. The memory query asks DXGI, then sysfs, then the registry, and
 * takes the first result that is not 0 megabytes; 0 therefore means "not known" in these steps,
 * and a fixed value ends the chain. The driver query goes from the registry's device map to the
 * device key and on to the version of the driver's file. The sysfs root and the version source are
 * shared by the whole process, the first guarded by a mutex, the second atomic.
 */
#include "PlatformDependent/Win/VideoMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "PlatformDependent/Win/RegistryUtility.h"

namespace
{
const int kFallbackVideoMemoryMB = 64;
const uint64_t kOneMegabyte = 1u << 20;
// DXGI_ERROR_UNSUPPORTED: the answer of the DXGI source on a system without DXGI.
const int32_t kDXGIUnsupported = int32_t(0x887A0004u);

// Resource flags of the PCI "resource" file (the kernel's IORESOURCE_MEM and IORESOURCE_PREFETCH).
const uint64_t kResourceMemory = 0x200;
const uint64_t kResourcePrefetch = 0x2000;
// The first six lines of the resource file are the standard BARs; later lines describe the
// expansion ROM and other regions.
const int kStandardBARs = 6;

std::atomic<FileVersionResourceSource> gVersionSource{nullptr};

std::mutex gSysfsRootLock;
std::string gSysfsRoot = "/sys";

// Returns a copy, so the lock is not held while files are read, and a change of root does not
// disturb a query already running.
std::string GetSysfsRoot()
{
    std::lock_guard<std::mutex> lock(gSysfsRootLock);
    return gSysfsRoot;
}

void CopyText(const std::string& text, char* buffer, size_t capacity)
{
    if (capacity == 0)
        return;
    // One byte is reserved for the terminator: a capacity of 4 cuts "abcdef" to "abc".
    const size_t length = std::min(text.size(), capacity - 1);
    memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

// Each 32-bit half carries two 16-bit parts, the higher one first: 0x000A0001 and 0x00020003 give
// 10.1.2.3.
FileVersionInfo::Version SplitVersion(uint32_t mostSignificant, uint32_t leastSignificant)
{
    FileVersionInfo::Version version;
    version.major = uint16_t(mostSignificant >> 16);
    version.minor = uint16_t(mostSignificant & 0xFFFF);
    version.build = uint16_t(leastSignificant >> 16);
    version.revision = uint16_t(leastSignificant & 0xFFFF);
    return version;
}

// A sysfs attribute: small, one value. Empty when missing or unreadable.
std::string ReadAttribute(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting should the path lead to a FIFO.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    char buffer[4096];
    ssize_t total = 0;
    // A read may return less than asked for, so it repeats until the end, an error or a full
    // buffer; bytes read before an error are kept.
    while (total < ssize_t(sizeof(buffer)))
    {
        ssize_t n = read(fd, buffer + total, sizeof(buffer) - size_t(total));
        if (n <= 0)
            break;
        total += n;
    }
    close(fd);
    return std::string(buffer, size_t(std::max<ssize_t>(total, 0)));
}

// Parses one unsigned number (decimal, or hexadecimal with "0x") at *text, skipping blanks
// before it; false for anything else or an overflow.
bool ParseNumber(const char*& text, uint64_t& value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text += 2;
    }
    value = 0;
    const char* start = text;
    for (;; ++text)
    {
        unsigned digit;
        const char c = *text;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        // Tests before multiplying, since the product itself would wrap. In decimal,
        // 1844674407370955161 may still take the digit 5, which gives the 64-bit maximum, but not
        // 6. After a failure, value holds only the digits read so far.
        if (value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    // Without a digit, as in a bare "0x", this fails. Otherwise text rests on the first character
    // after the number, which lets a caller read several numbers from one line.
    return text != start;
}

// An attribute holding one number followed by nothing but white space.
bool ReadNumberAttribute(const std::string& path, uint64_t& value)
{
    const std::string text = ReadAttribute(path);
    const char* p = text.c_str();
    if (!ParseNumber(p, value))
        return false;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    // Parsing stops at a zero byte, so comparing with the full size also rejects data hidden
    // behind one.
    return size_t(p - text.c_str()) == text.size();
}

// Rounds down, so anything below 1 MB becomes 0, which the searches treat as no answer. Huge sizes
// stop at INT_MAX instead of turning negative.
int MegabytesOf(uint64_t bytes)
{
    const uint64_t megabytes = bytes >> 20;
    return megabytes > uint64_t(INT_MAX) ? INT_MAX : int(megabytes);
}

// Names of the entries of a folder that pass the filter, sorted.
template <typename Filter> std::vector<std::string> ListFolder(const std::string& folder, Filter filter)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir))
    {
        if (filter(entry->d_name))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the choice of device repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// "card" followed by digits only (not the connectors "card0-DP-1" or the render nodes).
bool IsCardName(const char* name)
{
    if (strncmp(name, "card", 4) != 0 || name[4] == 0)
        return false;
    for (const char* p = name + 4; *p != 0; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
    }
    // At most seven digits remain after "card", so CardNumber cannot overflow.
    return strlen(name) < 12;
}

// Expects a name that passed IsCardName, as it skips the first four characters unchecked.
unsigned long CardNumber(const std::string& name)
{
    return strtoul(name.c_str() + 4, nullptr, 10);
}

// The dedicated memory a DRM card's driver reports (amdgpu, and drivers with the same attribute).
uint64_t CardVideoMemory(const std::string& cardFolder)
{
    uint64_t bytes = 0;
    return ReadNumberAttribute(cardFolder + "/device/mem_info_vram_total", bytes) ? bytes : 0;
}

// The largest prefetchable memory window among the standard BARs of a PCI display controller;
// 0 for other devices.
uint64_t LargestDisplayBAR(const std::string& deviceFolder)
{
    uint64_t deviceClass = 0;
    // The class value holds base class, subclass and interface, one byte each: 0x030000 shifted by
    // 16 leaves 0x03, a display controller.
    if (!ReadNumberAttribute(deviceFolder + "/class", deviceClass) || (deviceClass >> 16) != 0x03)
        return 0;
    const std::string resources = ReadAttribute(deviceFolder + "/resource");
    uint64_t largest = 0;
    size_t lineStart = 0;
    for (int bar = 0; bar < kStandardBARs && lineStart < resources.size(); ++bar)
    {
        size_t lineEnd = resources.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = resources.size();
        const std::string line = resources.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const char* p = line.c_str();
        uint64_t start = 0, end = 0, flags = 0;
        // A line that cannot be parsed still counts as one of the six BARs, so the following lines
        // keep their positions.
        if (!ParseNumber(p, start) || !ParseNumber(p, end) || !ParseNumber(p, flags))
            continue;
        if ((flags & kResourceMemory) == 0 || (flags & kResourcePrefetch) == 0 || end <= start)
            continue;
        // The end address is inclusive: 0xe0000000 to 0xefffffff is 0x10000000 bytes, or 256 MB.
        largest = std::max(largest, end - start + 1);
    }
    return largest;
}

bool IsBootDisplay(const std::string& deviceFolder)
{
    uint64_t bootVGA = 0;
    return ReadNumberAttribute(deviceFolder + "/boot_vga", bootVGA) && bootVGA == 1;
}

// "\Device\VideoN" names a registry path of the machine hive through "CurrentControlSet"; the
// device key is "SYSTEM\" followed by the path from "CurrentControlSet" on. Empty when the
// value is missing or names no such path.
std::string VideoDeviceKey(int device)
{
    char valueName[] = "\\Device\\Video0";
    // The array size includes the terminator, so the index two below it is the final "0". One
    // character is replaced, which limits device to 0 to 9.
    valueName[sizeof(valueName) - 2] = char('0' + device);
    const std::string path = ReadRegistryString("HARDWARE\\DEVICEMAP\\VIDEO", valueName, "");
    const size_t at = path.find("CurrentControlSet");
    return at == std::string::npos ? std::string() : "SYSTEM\\" + path.substr(at);
}
} // namespace

// --- Version resources -------------------------------------------------------------------------

void SetFileVersionResourceSource(FileVersionResourceSource source)
{
    gVersionSource.store(source);
}

FileVersionInfo::FileVersionInfo(const char* path)
    : m_FileFlagsMask(0), m_FileFlags(0), m_FileOS(0), m_FileType(0), m_Valid(false)
{
    m_Path[0] = 0;
    m_CompanyName[0] = m_ProductName[0] = m_FileDescription[0] = 0;
    if (path == nullptr || !UTF8ToWide(path, m_Path, kPathCapacity))
        return;
    const FileVersionResourceSource source = gVersionSource.load();
    if (source == nullptr || !source(path, m_Resource))
    {
        // Discards whatever the source may have filled in before it reported failure.
        m_Resource = FileVersionResource();
        return;
    }
    // Must be set before the GetStringValue calls below, which refuse to answer while the object
    // is not valid.
    m_Valid = true;
    m_FileVersion = SplitVersion(m_Resource.fileVersionMS, m_Resource.fileVersionLS);
    m_ProductVersion = SplitVersion(m_Resource.productVersionMS, m_Resource.productVersionLS);
    m_FileFlagsMask = m_Resource.fileFlagsMask;
    m_FileFlags = m_Resource.fileFlags;
    m_FileOS = m_Resource.fileOS;
    m_FileType = m_Resource.fileType;
    GetStringValue("CompanyName", m_CompanyName, sizeof(m_CompanyName));
    GetStringValue("FileDescription", m_FileDescription, sizeof(m_FileDescription));
    GetStringValue("ProductName", m_ProductName, sizeof(m_ProductName));
}

bool FileVersionInfo::GetStringValue(const char* name, char* buffer, size_t capacity) const
{
    // The buffer is emptied ahead of the checks, so a caller that ignores the result reads an
    // empty text. A value too long for the buffer is cut and still counts as found.
    if (buffer != nullptr && capacity > 0)
        buffer[0] = 0;
    if (!m_Valid || name == nullptr || buffer == nullptr || capacity == 0)
        return false;
    for (const auto& entry : m_Resource.strings)
    {
        if (entry.first == name)
        {
            CopyText(entry.second, buffer, capacity);
            return true;
        }
    }
    return false;
}

// --- Video memory ------------------------------------------------------------------------------

int32_t GetVideoMemoryDXGI(void*, uint64_t& dedicatedVideoMemory, uint64_t& dedicatedSystemMemory,
                           uint64_t& sharedSystemMemory)
{
    dedicatedVideoMemory = dedicatedSystemMemory = sharedSystemMemory = 0;
    return kDXGIUnsupported;
}

int SelectDXGIVideoMemoryMB(uint64_t dedicatedVideoMemory, uint64_t dedicatedSystemMemory,
                            uint64_t sharedSystemMemory)
{
    // The sizes are tried in this order and not added up: 512 KB, 128 MB and 2 GB give 128.
    for (uint64_t bytes : {dedicatedVideoMemory, dedicatedSystemMemory, sharedSystemMemory})
    {
        if (bytes >= kOneMegabyte)
            return MegabytesOf(bytes);
    }
    return 0;
}

void SetVideoMemorySysfsRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(gSysfsRootLock);
    gSysfsRoot = root.empty() ? "/sys" : root;
}

int GetVideoMemoryFromSysfs()
{
    const std::string root = GetSysfsRoot();

    const std::string drm = root + "/class/drm";
    std::vector<std::string> cards = ListFolder(drm, IsCardName);
    // ListFolder sorts by text, which puts "card10" before "card2"; this sorts by number.
    std::sort(cards.begin(), cards.end(),
              [](const std::string& a, const std::string& b) { return CardNumber(a) < CardNumber(b); });
    for (const std::string& card : cards)
    {
        const int megabytes = MegabytesOf(CardVideoMemory(drm + "/" + card));
        if (megabytes != 0)
            return megabytes;
    }

    // Reached only when no card reported its size. A BAR is the window through which the processor
    // reaches the card and can be smaller than the card's memory.
    const std::string pci = root + "/bus/pci/devices";
    std::vector<std::string> devices = ListFolder(pci, [](const char* name) { return name[0] != '.'; });
    // Moves the boot display to the front and leaves the others in name order. The order matters
    // because the first device with a usable window wins, not the largest.
    std::stable_partition(devices.begin(), devices.end(),
                          [&](const std::string& device) { return IsBootDisplay(pci + "/" + device); });
    for (const std::string& device : devices)
    {
        const int megabytes = MegabytesOf(LargestDisplayBAR(pci + "/" + device));
        if (megabytes != 0)
            return megabytes;
    }
    return 0;
}

int GetVideoMemoryFromRegistry()
{
    for (int device = 0; device < 8; ++device)
    {
        const std::string key = VideoDeviceKey(device);
        // A gap in the device numbers does not end the search.
        if (key.empty())
            continue;
        // The value has 32 bits, so this source cannot report more than 4095 MB.
        const DWORD bytes = ReadRegistryDWORD(key.c_str(), "HardwareInformation.MemorySize", 0);
        if (bytes == 0 || ReadRegistryString(key.c_str(), "InstalledDisplayDrivers", "") == "vga")
            continue;
        // A size below 1 MB says nothing: the next device may tell more.
        const int megabytes = MegabytesOf(bytes);
        if (megabytes != 0)
            return megabytes;
    }
    return 0;
}

int GetVideoMemoryMB(void* monitor, const char** sourceName)
{
    const char* source = "fallback";
    int megabytes = 0;
    uint64_t dedicatedVideo = 0, dedicatedSystem = 0, sharedSystem = 0;
    // A negative code means failure, and the one returned by GetVideoMemoryDXGI is negative as a
    // signed number, so the chain goes on to sysfs. Each later branch overwrites megabytes before
    // testing it.
    if (GetVideoMemoryDXGI(monitor, dedicatedVideo, dedicatedSystem, sharedSystem) >= 0 &&
        (megabytes = SelectDXGIVideoMemoryMB(dedicatedVideo, dedicatedSystem, sharedSystem)) != 0)
        source = "DXGI";
    else if ((megabytes = GetVideoMemoryFromSysfs()) != 0)
        source = "sysfs";
    else if ((megabytes = GetVideoMemoryFromRegistry()) != 0)
        source = "registry";
    else
        megabytes = kFallbackVideoMemoryMB;
    if (sourceName != nullptr)
        *sourceName = source;
    return megabytes;
}

// --- Display driver ----------------------------------------------------------------------------

bool MakeDriverVersion(const FileVersionInfo::Version& fileVersion, DriverVersion& version)
{
    // A zero in either part counts as no version, so 4.0 is refused too, and the output stays
    // untouched.
    if (fileVersion.major == 0 || fileVersion.minor == 0)
        return false;
    // Packs the parts the way SplitVersion unpacks them: 8.17.10.1404 becomes 0x00080011 and
    // 0x000A057C.
    version.high = uint32_t(fileVersion.major) << 16 | fileVersion.minor;
    version.low = uint32_t(fileVersion.build) << 16 | fileVersion.revision;
    return true;
}

bool GetVideoDriverInfo(std::string& registryKey, std::string& driverName, DriverVersion& version)
{
    const std::string key = VideoDeviceKey(0);
    if (key.empty())
        return false;
    // The outputs are filled step by step, so after a false result the key, or the key and the
    // driver name, may already be set.
    registryKey = key;
    const std::string driver = ReadRegistryString(key.c_str(), "InstalledDisplayDrivers", "");
    if (driver.empty())
        return false;
    driverName = driver;
    const FileVersionInfo info((driver + ".dll").c_str());
    return info.IsValid() && MakeDriverVersion(info.GetFileVersion(), version);
}
