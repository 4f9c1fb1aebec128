/*
 * Ties a bundle to its web stream, released on replacement or destruction, and looks up assets by
 * lower-cased name.
 */
#include "Runtime/Misc/AssetBundle.h"

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(AssetBundle)
IMPLEMENT_OBJECT_SERIALIZE(AssetBundle)

AssetBundle::AssetBundle(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode)
{
    Object::SetHideFlags(kDontSaveHideFlag);
}

AssetBundle::~AssetBundle()
{
    SetWebStream(nullptr);
}

void AssetBundle::SetWebStream(WebStream* stream)
{
    // Setting the current stream again must not release it, since the bundle goes on using it.
    if (m_WebStream == stream)
        return;
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_WebStream = stream;
}

AssetBundle::AssetRange AssetBundle::GetAssetsNamed(const std::string& name) const
{
    // Several assets may share a name; an unknown one gives an empty range.
    return m_Container.equal_range(ToLower(name));
}

bool AssetBundle::Contains(const std::string& name) const
{
    return m_Container.find(ToLower(name)) != m_Container.end();
}
