#pragma once
// The minimal WMI stand-in: per-thread component initialisation, the WMI locator (the only class
// CoCreateInstance answers), the namespace "\\.\root\cimv2" and its class "Win32_PNPEntity",
// whose instances are the devices of InputDevices.h in connection order, each with the property
// "DeviceID" (a text such as "HID\VID_045E&PID_028E&IG_00\7": the device path without its "\\?\"
// prefix and interface class, "#" turned into "\"), followed by the entities tests add.
//
// Any thread may initialise; the enumeration reads the devices, which belong to the main thread.

#include <cstdint>
#include <string>

#include "Platform/Windows/Com.h"

// --- Component initialisation ----------------------------------------------------------------

enum : DWORD
{
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};
enum : DWORD
{
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_LOCAL_SERVER = 0x4,
};

// S_OK the first time on a thread, S_FALSE when already initialised in the same mode (each
// success to be matched by one CoUninitialize), RPC_E_CHANGED_MODE in another mode.
HRESULT CoInitializeEx(void* reserved, DWORD mode);
void CoUninitialize();
// Creates an object of the class: CLSID_WbemLocator with IID_IWbemLocator, in-process.
// CO_E_NOTINITIALIZED on a thread that is not initialised, REGDB_E_CLASSNOTREG for other classes or
// without CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION with an outer object.
HRESULT CoCreateInstance(REFCLSID classID, LPUNKNOWN outer, DWORD context, REFIID iid, void** object);

enum : DWORD
{
    RPC_C_AUTHN_NONE = 0,
    RPC_C_AUTHN_WINNT = 10,
    RPC_C_AUTHZ_NONE = 0,
    RPC_C_AUTHN_LEVEL_CALL = 3,
    RPC_C_IMP_LEVEL_IMPERSONATE = 3,
    EOAC_NONE = 0,
};
// Accepted (S_OK) for any object of this layer; E_INVALIDARG for null.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authentication, DWORD authorisation, wchar_t* principal,
                          DWORD authenticationLevel, DWORD impersonationLevel, void* identity, DWORD capabilities);

// Counted strings: the length is kept before the characters (which end with a 0).
typedef wchar_t* BSTR;
BSTR SysAllocString(const wchar_t* text); // null for null
void SysFreeString(BSTR text);            // null is ignored
uint32_t SysStringLen(BSTR text);

typedef uint16_t VARTYPE;
enum : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_BSTR = 8,
};
struct VARIANT
{
    VARTYPE vt;
    union
    {
        LONG lVal;
        BSTR bstrVal;
    };
};
void VariantInit(VARIANT* value);
// Frees a held string; the value becomes VT_EMPTY.
HRESULT VariantClear(VARIANT* value);

// --- WMI -------------------------------------------------------------------------------------

enum : HRESULT
{
    WBEM_S_NO_ERROR = 0,
    WBEM_S_FALSE = 1,
    WBEM_S_TIMEDOUT = 0x40004,
    WBEM_E_FAILED = (HRESULT)0x80041001u,
    WBEM_E_NOT_FOUND = (HRESULT)0x80041002u,
    WBEM_E_INVALID_PARAMETER = (HRESULT)0x80041008u,
    WBEM_E_INVALID_NAMESPACE = (HRESULT)0x8004100Eu,
    WBEM_E_INVALID_CLASS = (HRESULT)0x80041010u,
};
enum : LONG
{
    WBEM_FLAG_RETURN_IMMEDIATELY = 0x10,
    WBEM_FLAG_FORWARD_ONLY = 0x20,
    WBEM_INFINITE = -1,
};
typedef LONG CIMTYPE;
enum : CIMTYPE
{
    CIM_STRING = 8,
};

extern const CLSID CLSID_WbemLocator; // {4590F811-1D3A-11D0-891F-00AA004B2E24}
extern const IID IID_IWbemLocator;

struct IWbemContext;

struct IWbemClassObject : IUnknown
{
    // A property by name (case-insensitive): "DeviceID" as VT_BSTR, or VT_NULL when the entity has
    // none. WBEM_E_NOT_FOUND for other names.
    virtual HRESULT Get(const wchar_t* name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;

protected:
    ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown
{
    // Up to `count` objects: WBEM_S_NO_ERROR when all were returned, WBEM_S_FALSE when fewer (the
    // end was reached). The timeout is not used: the entities are at hand.
    virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumWbemClassObject() = default;
};

struct IWbemServices : IUnknown
{
    // The instances of "Win32_PNPEntity" (WBEM_E_INVALID_CLASS for other classes), snapshotted now.
    virtual HRESULT CreateInstanceEnum(BSTR className, LONG flags, IWbemContext* context,
                                       IEnumWbemClassObject** enumerator) = 0;

protected:
    ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown
{
    // "\\.\root\cimv2" or "ROOT\CIMV2" (any case); WBEM_E_INVALID_NAMESPACE for others.
    virtual HRESULT ConnectServer(BSTR networkResource, BSTR user, BSTR password, BSTR locale, LONG securityFlags,
                                  BSTR authority, IWbemContext* context, IWbemServices** services) = 0;

protected:
    ~IWbemLocator() = default;
};

// --- Tests ------------------------------------------------------------------------------------

// The calls whose result tests can force.
enum WmiCall
{
    kWmiCallCoInitialize,
    kWmiCallCreateLocator, // CoCreateInstance
    kWmiCallConnect,
    kWmiCallSetProxyBlanket,
    kWmiCallCreateEnum,
    kWmiCallNext,
    kWmiCallGet,
    kWmiCallCount
};
// The next `count` calls of the kind (every call with -1) answer `result` instead.
void InjectWmiResult(WmiCall call, HRESULT result, int count = -1);
// An extra entity after the devices; hasDeviceID false gives it a null "DeviceID".
void AddWmiEntity(const std::string& deviceID, bool hasDeviceID = true);
// Objects (locators, services, enumerators, entities) and strings alive; the threads still
// initialised (leak checks).
int GetWmiObjectCount();
int GetWmiStringCount();
int GetComInitializedThreadCount();
// Forgets the injections and the extra entities.
void ResetWmiStandIn();
