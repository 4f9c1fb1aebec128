// Video memory detection (DXGI selection, sysfs adapters, display-driver registry keys, the
// fallback), the version-resource reader and the display-driver version.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformDependent/Win/VideoMemory.h"
#include "Platform/Windows/Registry.h"
#include "Tests/Core/CoreTestSupport.h"

namespace fs = std::filesystem;

namespace
{
const uint64_t kMB = 1ull << 20;

// Points the sysfs and registry lookups at a temporary folder, so detection finds only what a test
// has written and not the host's own graphics hardware.
class VideoMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = MakeTemporaryFolder("korvu_video_memory");
        ASSERT_FALSE(m_Root.empty());
        m_Sysfs = m_Root + "/sys";
        fs::create_directories(m_Sysfs);
        SetVideoMemorySysfsRoot(m_Sysfs);
        RegistrySetUserStoreRoot(m_Root + "/registry");
    }
    void TearDown() override
    {
        // The global roots and the version source are reset before the folder goes, so no later
        // test reads through them into a deleted directory.
        SetVideoMemorySysfsRoot("");
        RegistrySetUserStoreRoot("");
        SetFileVersionResourceSource(nullptr);
        fs::remove_all(m_Root);
    }

    void WriteSysfs(const std::string& path, const std::string& text)
    {
        const fs::path file = fs::path(m_Sysfs) / path;
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the next detection call. Writing the same path again replaces the old text.
        std::ofstream(file) << text;
    }

    // The caller owns the returned key and has to close it.
    static HKEY CreateKey(const std::string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void SetString(HKEY key, const char* name, const std::string& value, DWORD type = REG_SZ)
    {
        // The size comes from the string object and not from a search for a null, so a value with
        // embedded nulls is stored whole; the extra byte is the terminator.
        RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    }
    static std::string DeviceKey(int device)
    {
        // The device number is one digit after three zeros, so device 0 becomes "0000"; this fits
        // devices 0 to 9.
        return "SYSTEM\\CurrentControlSet\\Control\\Video\\{0A1B2C3D}\\000" + std::to_string(device);
    }
    // "\Device\VideoN" naming the device's key, and the key with its memory size and drivers
    // (a REG_MULTI_SZ whose first string counts).
    static void AddDisplayDevice(int device, uint32_t memorySize, const std::string& drivers,
                                 DWORD memoryType = REG_DWORD)
    {
        HKEY map = CreateKey("HARDWARE\\DEVICEMAP\\VIDEO");
        const std::string valueName = "\\Device\\Video" + std::to_string(device);
        // The map holds the path with the "\Registry\Machine\" prefix, while the key itself is
        // created without it. The code under test has to make the step from one to the other.
        SetString(map, valueName.c_str(), "\\Registry\\Machine\\" + DeviceKey(device));
        RegCloseKey(map);
        HKEY key = CreateKey(DeviceKey(device));
        // The same four bytes are stored under whichever type the caller names. Calling this again
        // for a device overwrites its values, which the tests use to change one in place.
        RegSetValueEx(key, "HardwareInformation.MemorySize", 0, memoryType, reinterpret_cast<const BYTE*>(&memorySize),
                      sizeof(memorySize));
        // The separating null is added as a one-character string, because a literal with an
        // embedded null would be cut off there when appended.
        SetString(key, "InstalledDisplayDrivers", drivers + std::string(1, '\0') + "second", REG_MULTI_SZ);
        RegCloseKey(key);
    }

    static int Detect(std::string& source)
    {
        const char* name = nullptr;
        const int megabytes = GetVideoMemoryMB(nullptr, &name);
        // The placeholder shows when detection left the source name unset.
        source = name != nullptr ? name : "(none)";
        return megabytes;
    }

    std::string m_Root;
    std::string m_Sysfs;
};

// What the fake source hands out; a test fills it before the reader asks.
FileVersionResource gVersionResource;
std::string gVersionRequest;
bool TestVersionSource(const std::string& path, FileVersionResource& resource)
{
    // The path is noted before the decision, so refused requests leave a trace too. Any path
    // containing "missing" stands for a file without a version resource.
    gVersionRequest = path;
    if (path.find("missing") != std::string::npos)
        return false;
    resource = gVersionResource;
    return true;
}
} // namespace

TEST(VideoMemorySelectionTest, DXGITakesTheFirstAmountOfAtLeastOneMegabyte)
{
    // The order is dedicated video, dedicated system, shared memory, and the first of at least 1
    // MB wins even if a later one is larger: with kMB - 1, kMB and 2048 MB the answer is 1. The
    // amounts are not added up, so three that each fall one byte short give 0.
    const struct
    {
        uint64_t dedicatedVideo, dedicatedSystem, sharedSystem;
        int megabytes;
    } cases[] = {
        {0, 0, 512 * kMB, 512},
        {256 * kMB, 0, 512 * kMB, 256},
        {kMB - 1, kMB, 2048 * kMB, 1},
        {kMB - 1, kMB - 1, kMB - 1, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectDXGIVideoMemoryMB(c.dedicatedVideo, c.dedicatedSystem, c.sharedSystem), c.megabytes);

    // Non-zero start values show that a failed query clears its outputs.
    uint64_t a = 1, b = 2, c = 3;
    EXPECT_LT(GetVideoMemoryDXGI(nullptr, a, b, c), 0) << "no DXGI on this host";
    EXPECT_EQ(a + b + c, 0u);
}

TEST_F(VideoMemoryTest, SourcesAreAskedInOrderDownToTheFallback)
{
    std::string source;
    // With empty roots no source answers, which leaves the fixed 64 MB. Each later step adds a
    // stronger source and keeps the weaker ones, so a changed answer proves the order.
    EXPECT_EQ(Detect(source), 64);
    EXPECT_EQ(source, "fallback");

    // 268435456 bytes are 256 MB.
    AddDisplayDevice(0, 268435456, "atiumdag");
    EXPECT_EQ(Detect(source), 256);
    EXPECT_EQ(source, "registry");

    // 8589934592 bytes are 8192 MB, and the trailing newline is accepted.
    WriteSysfs("class/drm/card0/device/mem_info_vram_total", "8589934592\n");
    EXPECT_EQ(Detect(source), 8192);
    EXPECT_EQ(source, "sysfs");

    // A null source pointer is allowed.
    EXPECT_EQ(GetVideoMemoryMB(nullptr, nullptr), 8192);
}

TEST_F(VideoMemoryTest, RegistrySkipsThePlainVGADriverAndUnusableDevices)
{
    AddDisplayDevice(0, 512 * kMB, "vga");
    AddDisplayDevice(1, 1000, "tiny");          // below a megabyte: says nothing
    AddDisplayDevice(2, 0, "nomemory");
    AddDisplayDevice(3, 128 * kMB, "nvd3dum", REG_BINARY);
    // Device 0 is passed over for its driver and devices 1 and 2 for their sizes, so device 3
    // answers. Its size is stored as REG_BINARY, which counts like REG_DWORD.
    EXPECT_EQ(GetVideoMemoryFromRegistry(), 128);

    // Only the whole text "vga" is the VGA driver.
    AddDisplayDevice(0, 512 * kMB, "vgasave");
    // Device 0 now qualifies and is asked before device 3.
    EXPECT_EQ(GetVideoMemoryFromRegistry(), 512);

    // A device path that does not run through CurrentControlSet names no key.
    HKEY map = CreateKey("HARDWARE\\DEVICEMAP\\VIDEO");
    SetString(map, "\\Device\\Video0", "\\Registry\\Machine\\Elsewhere\\0000");
    RegCloseKey(map);
    // The key of device 0 still holds 512 MB, but nothing leads to it any more, so device 3
    // answers again.
    EXPECT_EQ(GetVideoMemoryFromRegistry(), 128);
}

TEST_F(VideoMemoryTest, SysfsReadsCardsInNumberOrderThenDisplayControllerWindows)
{
    // Connectors and render nodes are no cards; card2 comes before card10.
    WriteSysfs("class/drm/card0-DP-1/device/mem_info_vram_total", "999999999999\n");
    WriteSysfs("class/drm/renderD128/device/mem_info_vram_total", "999999999999\n");
    WriteSysfs("class/drm/card10/device/mem_info_vram_total", "4294967296\n");
    WriteSysfs("class/drm/card2/device/mem_info_vram_total", "2147483648\n");
    // 2147483648 bytes are 2048 MB. Sorted as text, "card10" would come before "card2" and the
    // answer would be 4096.
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 2048);

    // Malformed values are ignored.
    WriteSysfs("class/drm/card2/device/mem_info_vram_total", "12abc\n");
    // The whole text has to be a number: "12abc" is not read as 12, and the search moves on to
    // card10 with 4096 MB.
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 4096);
    // The value has more digits than 64 bits can hold, so it is dropped rather than wrapped. No
    // usable card is left.
    WriteSysfs("class/drm/card10/device/mem_info_vram_total", "99999999999999999999999\n");
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 0);

    // PCI devices: only display controllers count, the boot display first, and only its
    // prefetchable memory windows among the six standard BARs.
    const std::string resources = "0x00000000f0000000 0x00000000f0ffffff 0x0000000000040200\n" // 16 MB, not prefetchable
                                  "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
                                  "0x00000000e0000000 0x00000000efffffff 0x000000000014220c\n" // 256 MB
                                  "garbage line\n"
                                  "0x000000000000e000 0x000000000000e0ff 0x0000000000040101\n"  // I/O ports
                                  "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
                                  "0x00000000c0000000 0x00000000ffffffff 0x000000000014220c\n"; // ROM: not a BAR
    // The network controller gets the same windows as the display controller below, so only the
    // class code can explain the different answers.
    WriteSysfs("bus/pci/devices/0000:00:01.0/class", "0x020000\n");
    WriteSysfs("bus/pci/devices/0000:00:01.0/resource", resources);
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 0) << "a network controller";
    WriteSysfs("bus/pci/devices/0000:00:02.0/class", "0x030000\n");
    WriteSysfs("bus/pci/devices/0000:00:02.0/resource", resources);
    // A window's size is end - start + 1: 0xefffffff - 0xe0000000 + 1 = 0x10000000, or 256 MB. The
    // unreadable line still takes up a position, which makes the 1 GB ROM window the seventh and
    // keeps it out of the six.
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 256);
    WriteSysfs("bus/pci/devices/0000:09:00.0/class", "0x030000\n");
    WriteSysfs("bus/pci/devices/0000:09:00.0/resource",
               "0x0000006000000000 0x00000060ffffffff 0x000000000014220c\n"); // 4 GB
    // This device comes later by address, but the boot mark puts it first. Its window is
    // 0x100000000 bytes, or 4096 MB.
    WriteSysfs("bus/pci/devices/0000:09:00.0/boot_vga", "1\n");
    EXPECT_EQ(GetVideoMemoryFromSysfs(), 4096);
}

TEST_F(VideoMemoryTest, VersionResourcesComeFromTheInstalledSource)
{
    // By default no file of this host has a version resource.
    FileVersionInfo none("/usr/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_FALSE(none.IsValid());
    // The buffer starts with text in it to show that a failed read leaves an empty string and not
    // the old content.
    char buffer[16] = "untouched";
    EXPECT_FALSE(none.GetStringValue("CompanyName", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");

    gVersionResource = FileVersionResource();
    // Each 32-bit half packs two numbers, the first in the upper 16 bits: 6 and 14 here, 10 and
    // 7000 in the next line.
    gVersionResource.fileVersionMS = 6u << 16 | 14;
    gVersionResource.fileVersionLS = 10u << 16 | 7000;
    gVersionResource.productVersionMS = 1u << 16 | 2;
    gVersionResource.productVersionLS = 3u << 16 | 4;
    gVersionResource.fileType = 3;
    gVersionResource.strings = {{"CompanyName", "Acme Graphics"},
                                {"ProductName", std::string(2000, 'p')},
                                {"FileDescription", "Acme display driver"}};
    SetFileVersionResourceSource(&TestVersionSource);

    FileVersionInfo info("acme.dll");
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(info.GetFileVersion().major, 6);
    EXPECT_EQ(info.GetFileVersion().minor, 14);
    EXPECT_EQ(info.GetFileVersion().build, 10);
    EXPECT_EQ(info.GetFileVersion().revision, 7000);
    EXPECT_EQ(info.GetProductVersion().revision, 4);
    EXPECT_EQ(info.GetFileType(), 3u);
    EXPECT_STREQ(info.GetCompanyName(), "Acme Graphics");
    EXPECT_STREQ(info.GetFileDescription(), "Acme display driver");
    // The 2000 characters are cut to 1039, which together with the terminator fills 1040 bytes.
    EXPECT_EQ(strlen(info.GetProductName()), 1039u) << "cut to its buffer";
    EXPECT_TRUE(info.GetStringValue("CompanyName", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "Acme Graphics");
    // Five bytes hold four characters and the terminator, and a shortened text still counts as
    // success.
    EXPECT_TRUE(info.GetStringValue("CompanyName", buffer, 5));
    EXPECT_STREQ(buffer, "Acme");
    EXPECT_FALSE(info.GetStringValue("LegalCopyright", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(info.GetStringValue(nullptr, buffer, sizeof(buffer)));
    EXPECT_FALSE(info.GetStringValue("CompanyName", nullptr, 10));

    // A path longer than the reader's buffer leaves it empty without asking the source.
    gVersionRequest.clear();
    // kPathBufferSize characters leave no room for the terminator. The request text was cleared
    // just before, so its staying empty proves that the source was not called.
    FileVersionInfo tooLong(std::string(kPathBufferSize, 'a').c_str());
    EXPECT_FALSE(tooLong.IsValid());
    EXPECT_TRUE(gVersionRequest.empty());
    EXPECT_FALSE(FileVersionInfo("missing.dll").IsValid());
}

TEST_F(VideoMemoryTest, DriverInfoNeedsAVersionWithMajorAndMinor)
{
    DriverVersion version;
    FileVersionInfo::Version fileVersion;
    fileVersion.major = 6, fileVersion.minor = 14, fileVersion.build = 10, fileVersion.revision = 7000;
    ASSERT_TRUE(MakeDriverVersion(fileVersion, version));
    EXPECT_EQ(version.high, 6u << 16 | 14);
    EXPECT_EQ(version.low, 10u << 16 | 7000);
    fileVersion.major = 7, fileVersion.minor = 0, fileVersion.build = 0, fileVersion.revision = 1;
    // A minor number of 0 is enough to refuse the version, although major and revision are set.
    EXPECT_FALSE(MakeDriverVersion(fileVersion, version));

    std::string key, driver;
    EXPECT_FALSE(GetVideoDriverInfo(key, driver, version)) << "no display device";
    EXPECT_TRUE(key.empty());

    AddDisplayDevice(0, 256 * kMB, "atiumdag");
    gVersionResource = FileVersionResource();
    gVersionResource.fileVersionMS = 6u << 16 | 14;
    gVersionResource.fileVersionLS = 10u << 16 | 7000;
    SetFileVersionResourceSource(&TestVersionSource);
    // The variable still holds 6.14.10.7000 from the first part, the very numbers expected below,
    // so it is cleared to show that the call fills it.
    version = DriverVersion();
    ASSERT_TRUE(GetVideoDriverInfo(key, driver, version));
    // The key comes back without the "\Registry\Machine\" prefix, and the driver is the first
    // string of the list. The version is then asked for under that name with ".dll" added.
    EXPECT_EQ(key, DeviceKey(0));
    EXPECT_EQ(driver, "atiumdag");
    EXPECT_EQ(gVersionRequest, "atiumdag.dll");
    EXPECT_EQ(version.high, 6u << 16 | 14);
    EXPECT_EQ(version.low, 10u << 16 | 7000);

    // Without a version resource the key and name stay written and the answer is false.
    AddDisplayDevice(0, 256 * kMB, "missing");
    // Both texts are cleared first, so the values below must have been written by the failing
    // call. The source refuses "missing.dll" because of its name.
    key.clear(), driver.clear();
    EXPECT_FALSE(GetVideoDriverInfo(key, driver, version));
    EXPECT_EQ(key, DeviceKey(0));
    EXPECT_EQ(driver, "missing");
}
