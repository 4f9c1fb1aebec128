// Recognising XInput devices from the system's device list: their device IDs carry "IG_".

#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Wmi.h"
#include "PlatformDependent/Win/XInput.h"

namespace
{
// Objects requested per call; it also sizes the array that receives them.
constexpr ULONG kBatchSize = 20;
constexpr LONG kBatchTimeoutMilliseconds = 10000;

// The hexadecimal number after the key ("VID_" read as "VID_%4X"); 0 when absent or unreadable.
unsigned ReadHexAfter(const char* text, const char* key, const char* format)
{
    // The key is searched first because sscanf matches from the start of its input. For
    // "USB\VID_045E&PID_028E&IG_00" and "VID_", reading starts at "VID_045E" and gives 0x045E; the
    // width of 4 stops it after four digits.
    const char* found = std::strstr(text, key);
    unsigned value = 0;
    if (found == nullptr || std::sscanf(found, format, &value) != 1)
        return 0;
    return value;
}

// Whether the device ID names an XInput device with the packed ID.
bool MatchesXInputDevice(BSTR deviceID, uint32_t packedID)
{
    const std::string text = WideTextToUTF8Replacing(deviceID);
    if (text.find("IG_") == std::string::npos)
        return false;
    const uint32_t vendor = ReadHexAfter(text.c_str(), "VID_", "VID_%4X");
    const uint32_t product = ReadHexAfter(text.c_str(), "PID_", "PID_%4X");
    // Product 0x028E and vendor 0x045E pack to 0x028E045E, the layout the caller's ID must have.
    return (product << 16 | vendor) == packedID;
}

template <class T>
void ReleaseObject(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace

bool ScanXInputDeviceIDs(uint32_t packedID)
{
    // S_FALSE, for a thread already initialised in this mode, also counts as success and needs its
    // own CoUninitialize. A failure, such as a thread in another threading mode, must not be
    // balanced by one.
    const bool comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    BSTR namespaceName = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR propertyName = SysAllocString(L"DeviceID");
    bool found = false;

    void* created = nullptr;
    if (namespaceName != nullptr && className != nullptr && propertyName != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &created)))
    {
        locator = static_cast<IWbemLocator*>(created);
    }
    // From here each step runs only if the one before produced its object, so a failure falls
    // through to the shared cleanup with the later pointers null.
    if (locator != nullptr &&
        FAILED(locator->ConnectServer(namespaceName, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)))
        services = nullptr;
    // The proxy needs its security settings, with impersonation, before the query is made. If
    // setting them fails, no enumerator is created and the loop is skipped.
    if (services != nullptr &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        FAILED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)))
        enumerator = nullptr;

    while (enumerator != nullptr && !found)
    {
        IWbemClassObject* devices[kBatchSize] = {};
        ULONG returned = 0;
        HRESULT result = enumerator->Next(kBatchTimeoutMilliseconds, kBatchSize, devices, &returned);
        // A timeout is a success code, so the count is checked too: an empty batch ends the scan,
        // while a partly filled one is still examined.
        if (FAILED(result) || returned == 0)
            break;
        for (ULONG i = 0; i < returned && i < kBatchSize; ++i)
        {
            if (devices[i] == nullptr)
                continue;
            VARIANT value;
            VariantInit(&value);
            // After a match the remaining devices are no longer queried, but the loop goes on
            // because each object in the batch has to be released.
            if (!found && SUCCEEDED(devices[i]->Get(propertyName, 0, &value, nullptr, nullptr)) &&
                value.vt == VT_BSTR && value.bstrVal != nullptr)
                found = MatchesXInputDevice(value.bstrVal, packedID);
            // Frees the string that Get placed in the variant; it has to follow the comparison
            // that reads it.
            VariantClear(&value);
            ReleaseObject(devices[i]);
        }
    }

    // Interfaces are released before CoUninitialize, which may unload the code behind them.
    ReleaseObject(enumerator);
    ReleaseObject(services);
    ReleaseObject(locator);
    SysFreeString(propertyName);
    SysFreeString(className);
    SysFreeString(namespaceName);
    if (comInitialized)
        CoUninitialize();
    return found;
}
