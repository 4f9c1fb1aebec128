#pragma once
// The few component-object pieces the layer's DirectInput and WMI stand-ins share: result codes,
// 128-bit interface and class identifiers and the reference-counted base interface.
// Objects are plain C++ objects with virtual methods; there is no marshalling and no registry of
// classes beyond what each stand-in answers itself.

#include <cstdint>

#include "Platform/Windows/Registry.h"
#include "Platform/Windows/Shell.h"

typedef uint32_t ULONG;

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

enum : HRESULT
{
    S_FALSE = 1,
    E_NOTIMPL = (HRESULT)0x80004001u,
    E_NOINTERFACE = (HRESULT)0x80004002u,
    E_POINTER = (HRESULT)0x80004003u,
    E_FAIL = (HRESULT)0x80004005u,
    E_UNEXPECTED = (HRESULT)0x8000FFFFu,
    E_ACCESSDENIED = (HRESULT)0x80070005u,
    E_HANDLE = (HRESULT)0x80070006u,
    E_OUTOFMEMORY = (HRESULT)0x8007000Eu,
    CLASS_E_NOAGGREGATION = (HRESULT)0x80040110u,
    REGDB_E_CLASSNOTREG = (HRESULT)0x80040154u,
    CO_E_NOTINITIALIZED = (HRESULT)0x800401F0u,
    RPC_E_CHANGED_MODE = (HRESULT)0x80010106u,
};

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const GUID&) const = default;
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

extern const IID IID_IUnknown;

// The base of every object: reference counting and the interface query.
struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // released, never deleted through the interface
};
typedef IUnknown* LPUNKNOWN;

// Reference counting and the interface query of a stand-in object: it answers IID_IUnknown and
// what Answers accepts (its own interface's identifier unless a stand-in answers more), and
// deletes itself at its last release.
template <class Interface>
class ComObject : public Interface
{
public:
    explicit ComObject(const IID& interfaceID) : m_InterfaceID(interfaceID) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || Answers(iid))
        {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override
    {
        ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;
    virtual bool Answers(REFIID iid) const { return iid == m_InterfaceID; }

private:
    const IID& m_InterfaceID;
    ULONG m_References = 1;
};
