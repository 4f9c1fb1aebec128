/*
 * Lays out a string as textured quads and stores them in a mesh that a MeshRenderer on the same
 * game object draws. Property changes and loading lead to ApplyToMesh, which copies the settings
 * into a TextMeshLayout, generates into temporary arrays and then refills the mesh. The mesh is
 * created once on demand and refilled in place, so the instance ID given to the renderer stays the
 * same. Generating text can itself trigger RebuildAllTextMeshes, so ApplyToMesh may run again for
 * the same object before the outer call has finished.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"

IMPLEMENT_CLASS_HAS_INIT(TextMesh)
IMPLEMENT_OBJECT_SERIALIZE(TextMesh)

namespace
{
constexpr int kMeshHideFlags = 13;

// Lets a renderer added after the text pick up the mesh. The cast relies on the callback being
// registered for the TextMesh class.
void HandleDidAddComponent(Object* receiver, int, const MessagePayload&)
{
    static_cast<TextMesh*>(receiver)->SetupMeshRenderer();
}

MeshRenderer* FindMeshRenderer(GameObject& gameObject)
{
    return static_cast<MeshRenderer*>(gameObject.GetComponentOfClass(ClassID::MeshRenderer));
}
} // namespace

void TextMesh::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::TextMesh, kOnDidAddComponent, &HandleDidAddComponent,
                                                ClassID::Component);
}

TextMesh::~TextMesh()
{
    // The mesh is made lazily, so it can still be null here.
    if (m_Mesh != nullptr)
        Object::DeleteObject(m_Mesh);
}

// Restores the same values as the member initialisers in the class.
void TextMesh::Reset()
{
    Super::Reset();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_TabSize = 4.0f;
}

void TextMesh::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (IsActive())
    {
        SetupMeshRenderer();
        ApplyToMesh();
    }
}

Mesh* TextMesh::GetMesh()
{
    if (m_Mesh == nullptr)
    {
        // A mesh created in code is not loaded from data, so Reset and AfterLoad are called by
        // hand, in that order, before anyone receives it.
        m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Mesh->Reset();
        m_Mesh->AfterLoad(4);
        m_Mesh->SetHideFlags(kMeshHideFlags);
    }
    return m_Mesh;
}

// The result can still be null when there is no built-in font either, which is why ApplyToMesh
// tests it.
Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font.Resolve())
        return font;
    return GetBuiltinFont();
}

void TextMesh::SetupMeshRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    if (MeshRenderer* renderer = FindMeshRenderer(*gameObject))
        renderer->SetMesh(GetMesh()->GetInstanceID());
}

void TextMesh::ApplyToMesh()
{
    Mesh* mesh = GetMesh();
    TextMeshLayout layout;
    Font* font = GetFont();
    layout.SetFont(font);
    layout.SetText(m_Text);
    layout.offsetZ = m_OffsetZ;
    layout.alignment = m_Alignment;
    layout.anchor = m_Anchor;
    layout.characterSize = m_CharacterSize;
    layout.lineSpacing = m_LineSpacing;
    layout.fontSize = m_FontSize;
    layout.fontStyle = m_FontStyle;
    // Fonts other than grid fonts are laid out at a tenth of the character size. This must come
    // before the tab width, which uses the scaled size: a font tab width of 8 with m_TabSize 4 and
    // character size 1 gives 8 * 4 * 0.1 = 3.2.
    if (font != nullptr && !font->IsGridFont())
        layout.characterSize *= 0.1f;
    layout.tabWidth = (font != nullptr ? font->GetTabWidth() : 0.0f) * m_TabSize * layout.characterSize;
    // Unlike SetupMeshRenderer, this also connects the renderer while the game object is inactive.
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        if (MeshRenderer* renderer = FindMeshRenderer(*gameObject))
            renderer->SetMesh(mesh->GetInstanceID());
    }
    mesh->Clear();

    // Sized for one quad per text unit: 3 units reserve 12 vertices and 18 indices. Generate
    // reports how many it really used, and only those are copied below. The arrays are local, so a
    // nested rebuild cannot overwrite them.
    const size_t units = layout.text.size();
    std::vector<TextVertex> vertices(units * 4);
    std::vector<uint16_t> indices(units * 6);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    layout.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);

    // The layout may have rebuilt every text mesh (a dynamic font's texture); this one is written last.
    mesh->Clear();
    dynamic_array<Vector3f>& positions = mesh->GetVertices();
    dynamic_array<Vector2f>& uvs = mesh->GetUV();
    // Sized by the reported count, not the reserved one, so the unused tail never reaches the
    // mesh.
    positions.resize_initialized(size_t(vertexCount));
    uvs.resize_initialized(size_t(vertexCount));
    for (int i = 0; i < vertexCount; i++)
    {
        positions[size_t(i)] = vertices[size_t(i)].position;
        uvs[size_t(i)] = vertices[size_t(i)].uv;
    }
    mesh->SetBounds(bounds);
    mesh->SetSubMeshCount(1);
    mesh->SetIndices(indices.data(), uint32_t(indexCount), 0, Mesh::k16BitIndices);
    mesh->SetChannelsDirty(true, true);
}

void TextMesh::SetText(const std::string& text)
{
    if (text == m_Text)
        return;
    m_Text = text;
    ApplyToMesh();
}

void TextMesh::SetFont(PPtr<Font> font)
{
    // Compares the references, not the fonts they resolve to.
    if (font == m_Font)
        return;
    m_Font = font;
    ApplyToMesh();
}

// The value is converted to the member's type before the comparison, so it is tested exactly as it
// would be stored. Setting a tab size of 4 on a new TextMesh returns without a layout.
#define TEXT_MESH_SETTER(Name, Member, Type, Stored)  \
    void TextMesh::Set##Name(Type value)               \
    {                                                  \
        if (Stored(value) == Member)                   \
            return;                                    \
        Member = Stored(value);                        \
        ApplyToMesh();                                 \
    }
TEXT_MESH_SETTER(FontSize, m_FontSize, int, int32_t)
TEXT_MESH_SETTER(FontStyle, m_FontStyle, int, int32_t)
TEXT_MESH_SETTER(OffsetZ, m_OffsetZ, float, float)
TEXT_MESH_SETTER(Alignment, m_Alignment, int, int16_t)
TEXT_MESH_SETTER(Anchor, m_Anchor, int, int16_t)
TEXT_MESH_SETTER(CharacterSize, m_CharacterSize, float, float)
TEXT_MESH_SETTER(LineSpacing, m_LineSpacing, float, float)
TEXT_MESH_SETTER(TabSize, m_TabSize, float, float)
#undef TEXT_MESH_SETTER

void RebuildAllTextMeshes()
{
    // The list is gathered before any rebuild, because ApplyToMesh can create Mesh objects while
    // the loop runs.
    std::vector<Object*> meshes;
    Object::FindAllDerivedObjectPointers(ClassID::TextMesh, &meshes);
    for (Object* object : meshes)
        static_cast<TextMesh*>(object)->ApplyToMesh();
}
