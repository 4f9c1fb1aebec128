// The WMI stand-in: component initialisation per thread, counted strings and variants, and the
// locator, services, enumerator and entity objects over InputDevices.h.

#include "Platform/Windows/Wmi.h"

#include <atomic>
#include <cctype>
#include <cwctype>
#include <mutex>
#include <vector>

#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/WideText.h"

const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

namespace
{
struct Injection
{
    WmiCall call;
    HRESULT result;
    // Positive: calls still to be answered. Negative: no limit, until ResetWmiStandIn.
    int count;
};

struct Entity
{
    std::string deviceID;
    // False makes Get deliver VT_NULL instead of a string.
    bool hasDeviceID;
};

std::mutex gLock; // injections and extra entities
std::vector<Injection> gInjections;
std::vector<Entity> gExtraEntities;
std::atomic<int> gObjectCount{0};
std::atomic<int> gStringCount{0};
std::atomic<int> gInitializedThreads{0};

struct ThreadState
{
    int count = 0; // successful initialisations not yet undone
    // The apartment bit of the thread's first initialisation; it means something only while count
    // is above 0.
    DWORD mode = 0;
};
thread_local ThreadState tCom;

// The oldest injection for the call is used first. With a count of 2 it answers two calls and is
// then removed. On false, result is left unset.
bool TakeInjection(WmiCall call, HRESULT& result)
{
    std::lock_guard<std::mutex> lock(gLock);
    for (auto it = gInjections.begin(); it != gInjections.end(); ++it)
    {
        if (it->call != call)
            continue;
        result = it->result;
        if (it->count > 0 && --it->count == 0)
            gInjections.erase(it);
        return true;
    }
    return false;
}

// Null equals nothing, not even another null.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        if (std::towlower(wint_t(*a)) != std::towlower(wint_t(*b)))
            return false;
    }
    // The loop stops when either string ends, so this is true only if both ended together; a mere
    // prefix such as "Device" does not match "DeviceID".
    return *a == *b;
}

// "\\?\HID#VID_045E&PID_028E&IG_00#7#{...}" -> "HID\VID_045E&PID_028E&IG_00\7".
std::string DeviceIDFromPath(std::string path)
{
    if (path.rfind("\\\\?\\", 0) == 0)
        path.erase(0, 4);
    // The interface class has to be cut off before the loop below turns every '#' into a
    // backslash, since the search relies on it.
    size_t interfaceClass = path.rfind("#{");
    if (interfaceClass != std::string::npos)
        path.erase(interfaceClass);
    for (char& c : path)
        c = c == '#' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

// The objects of this file are counted, so tests can see that every one was released.
template <class Interface>
class Counted : public ComObject<Interface>
{
public:
    Counted() : ComObject<Interface>(IID_IUnknown) { ++gObjectCount; }

protected:
    // Protected, so code outside cannot delete an object directly.
    ~Counted() override { --gObjectCount; }
};

class EntityObject final : public Counted<IWbemClassObject>
{
public:
    explicit EntityObject(Entity entity) : m_Entity(std::move(entity)) {}

    // Knows the single property DeviceID. Each output may be null when the caller does not want
    // it. A returned string belongs to the caller, who frees it with VariantClear.
    HRESULT Get(const wchar_t* name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override
    {
        HRESULT forced;
        if (TakeInjection(kWmiCallGet, forced))
            return forced;
        if (name == nullptr)
            return WBEM_E_INVALID_PARAMETER;
        if (!EqualsNoCase(name, L"DeviceID"))
            return WBEM_E_NOT_FOUND;
        if (value != nullptr)
        {
            // Overwrites without freeing, so the caller must not pass a variant that still owns a
            // string.
            VariantInit(value);
            if (m_Entity.hasDeviceID)
            {
                value->vt = VT_BSTR;
                value->bstrVal = SysAllocString(UTF8ToWideText(m_Entity.deviceID).c_str());
            }
            else
                value->vt = VT_NULL;
        }
        if (type != nullptr)
            *type = CIM_STRING;
        if (flavor != nullptr)
            *flavor = 0;
        return WBEM_S_NO_ERROR;
    }

private:
    Entity m_Entity;
};

class EntityEnumerator final : public Counted<IEnumWbemClassObject>
{
public:
    explicit EntityEnumerator(std::vector<Entity> entities) : m_Entities(std::move(entities)) {}

    // The timeout is ignored, as all entities are already there. With three entities and a count
    // of 2, the calls return 2 with WBEM_S_NO_ERROR, then 1 and then 0 with WBEM_S_FALSE. The
    // count is zeroed before a forced result, so a failed call reports no objects.
    HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        if (returned != nullptr)
            *returned = 0;
        HRESULT forced;
        if (TakeInjection(kWmiCallNext, forced))
            return forced;
        if (objects == nullptr || returned == nullptr)
            return WBEM_E_INVALID_PARAMETER;
        ULONG n = 0;
        while (n < count && m_Next < m_Entities.size())
            objects[n++] = new EntityObject(m_Entities[m_Next++]);
        *returned = n;
        return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    HRESULT Reset() override
    {
        m_Next = 0;
        return WBEM_S_NO_ERROR;
    }

private:
    std::vector<Entity> m_Entities;
    size_t m_Next = 0;
};

class Services final : public Counted<IWbemServices>
{
public:
    // The enumerator gets a copy of the list as it is now: the input devices first, then the
    // entities added by AddWmiEntity. Later changes show up only in a new enumerator.
    HRESULT CreateInstanceEnum(BSTR className, LONG flags, IWbemContext* context,
                               IEnumWbemClassObject** enumerator) override
    {
        if (enumerator == nullptr)
            return WBEM_E_INVALID_PARAMETER;
        *enumerator = nullptr;
        HRESULT forced;
        if (TakeInjection(kWmiCallCreateEnum, forced))
            return forced;
        if (className == nullptr)
            return WBEM_E_INVALID_PARAMETER;
        if (!EqualsNoCase(className, L"Win32_PNPEntity"))
            return WBEM_E_INVALID_CLASS;
        std::vector<Entity> entities;
        for (const InputDeviceInfo& info : ListInputDevices())
            entities.push_back(Entity{DeviceIDFromPath(info.devicePath), true});
        {
            // The mutex is not recursive and TakeInjection locks it too, so it is held only for
            // the copy.
            std::lock_guard<std::mutex> lock(gLock);
            entities.insert(entities.end(), gExtraEntities.begin(), gExtraEntities.end());
        }
        *enumerator = new EntityEnumerator(std::move(entities));
        return WBEM_S_NO_ERROR;
    }
};

class Locator final : public Counted<IWbemLocator>
{
public:
    // Adds only the locator's own interface; the base class answers for the rest.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == IID_IWbemLocator)
        {
            AddRef();
            *object = static_cast<IWbemLocator*>(this);
            return S_OK;
        }
        return Counted<IWbemLocator>::QueryInterface(iid, object);
    }

    // Only the namespace is checked, in either spelling and in any case; a null one counts as
    // invalid. The user, password and remaining arguments are ignored.
    HRESULT ConnectServer(BSTR networkResource, BSTR user, BSTR password, BSTR locale, LONG securityFlags,
                          BSTR authority, IWbemContext* context, IWbemServices** services) override
    {
        if (services == nullptr)
            return WBEM_E_INVALID_PARAMETER;
        *services = nullptr;
        HRESULT forced;
        if (TakeInjection(kWmiCallConnect, forced))
            return forced;
        if (!EqualsNoCase(networkResource, L"\\\\.\\root\\cimv2") && !EqualsNoCase(networkResource, L"root\\cimv2"))
            return WBEM_E_INVALID_NAMESPACE;
        *services = new Services();
        return WBEM_S_NO_ERROR;
    }
};
} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD mode)
{
    HRESULT forced;
    if (TakeInjection(kWmiCallCoInitialize, forced))
        return forced;
    // Only bits 1 to 3 of the mode are accepted.
    if (reserved != nullptr || (mode & ~DWORD(0xE)) != 0)
        return E_INVALIDARG;
    const DWORD apartment = mode & COINIT_APARTMENTTHREADED;
    // The apartment cannot change until every earlier initialisation on this thread has been
    // undone.
    if (tCom.count > 0 && tCom.mode != apartment)
        return RPC_E_CHANGED_MODE;
    // S_FALSE counts as an initialisation too. Two calls return S_OK and S_FALSE, and two
    // CoUninitialize calls are needed to get back to 0.
    if (tCom.count++ > 0)
        return S_FALSE;
    tCom.mode = apartment;
    ++gInitializedThreads;
    return S_OK;
}

// Surplus calls do nothing. The thread total drops only with the thread's last initialisation.
void CoUninitialize()
{
    if (tCom.count > 0 && --tCom.count == 0)
        --gInitializedThreads;
}

HRESULT CoCreateInstance(REFCLSID classID, LPUNKNOWN outer, DWORD context, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    HRESULT forced;
    if (TakeInjection(kWmiCallCreateLocator, forced))
        return forced;
    if (tCom.count == 0)
        return CO_E_NOTINITIALIZED;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    // The context may carry other flags as long as the in-process one is among them.
    if (!(classID == CLSID_WbemLocator) || (context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    Locator* locator = new Locator();
    HRESULT result = locator->QueryInterface(iid, object);
    // Drops the reference from creation. If the query succeeded, the caller's reference keeps the
    // locator alive; if not, the locator is destroyed here and *object gives the caller nothing.
    locator->Release();
    return result;
}

// Stores none of the security settings; only the proxy is checked.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authentication, DWORD authorisation, wchar_t* principal,
                          DWORD authenticationLevel, DWORD impersonationLevel, void* identity, DWORD capabilities)
{
    HRESULT forced;
    if (TakeInjection(kWmiCallSetProxyBlanket, forced))
        return forced;
    return proxy != nullptr ? S_OK : E_INVALIDARG;
}

BSTR SysAllocString(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    // One extra element in front for the length and one behind for the terminator. "abc" takes
    // five: 3, a, b, c, 0. The caller gets a pointer to the a, so the result also reads as an
    // ordinary string.
    wchar_t* block = new wchar_t[length + 2];
    block[0] = wchar_t(length);
    std::copy(text, text + length + 1, block + 1);
    ++gStringCount;
    return block + 1;
}

void SysFreeString(BSTR text)
{
    if (text == nullptr)
        return;
    --gStringCount;
    // The allocation starts one element before the text, so only pointers from SysAllocString may
    // come here.
    delete[] (text - 1);
}

// Reads the stored length, in characters, from in front of the text.
uint32_t SysStringLen(BSTR text)
{
    return text != nullptr ? uint32_t(text[-1]) : 0;
}

void VariantInit(VARIANT* value)
{
    if (value == nullptr)
        return;
    value->vt = VT_EMPTY;
    value->bstrVal = nullptr;
}

// Only VT_BSTR owns memory. Resetting to VT_EMPTY afterwards means a second clear does not free
// the string again.
HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}

// A negative count answers every such call until the reset. Zero is refused because TakeInjection
// would never count it down.
void InjectWmiResult(WmiCall call, HRESULT result, int count)
{
    if (call < 0 || call >= kWmiCallCount || count == 0)
        return;
    std::lock_guard<std::mutex> lock(gLock);
    gInjections.push_back(Injection{call, result, count});
}

void AddWmiEntity(const std::string& deviceID, bool hasDeviceID)
{
    std::lock_guard<std::mutex> lock(gLock);
    gExtraEntities.push_back(Entity{deviceID, hasDeviceID});
}

int GetWmiObjectCount()
{
    return gObjectCount;
}

int GetWmiStringCount()
{
    return gStringCount;
}

int GetComInitializedThreadCount()
{
    return gInitializedThreads;
}

// Leaves the object, string and thread counters alone, as they follow what callers still hold.
void ResetWmiStandIn()
{
    std::lock_guard<std::mutex> lock(gLock);
    gInjections.clear();
    gExtraEntities.clear();
}
