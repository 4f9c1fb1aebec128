#pragma once
// TextMesh: a string shown as a mesh in the scene. It owns a Mesh it fills through TextMeshLayout
// (one quad per glyph) and hands it to the game object's MeshRenderer, which draws it with its own
// materials (typically the font's). The mesh is rebuilt when a property changes, after loading and
// when a dynamic font rebuilds its texture.

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"

class Font;
class Mesh;

class TextMesh : public Component
{
    REGISTER_DERIVED_CLASS(TextMesh, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    TextMesh(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
    // Deletes the owned mesh.
    ~TextMesh() override;

    // Registers the "OnDidAddComponent" handler.
    static void InitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    // With an active game object: hands the mesh to the renderer and rebuilds it.
    void AfterLoad(int loadMode) override;

    // The owned mesh, made on first use (hide flags 13).
    Mesh* GetMesh();
    // m_Font, or the built-in font when it does not resolve.
    Font* GetFont() const;
    void ApplyToMesh();
    // Gives the owned mesh to the game object's mesh renderer when the game object is active.
    void SetupMeshRenderer();

    // Setters rebuild the mesh only when the value changes.
    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text);
    void SetFont(PPtr<Font> font);
    PPtr<Font> GetFontReference() const { return m_Font; }
    void SetFontSize(int size);
    int GetFontSize() const { return m_FontSize; }
    void SetFontStyle(int style);
    int GetFontStyle() const { return m_FontStyle; }
    void SetOffsetZ(float offset);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetAlignment(int alignment);
    int GetAlignment() const { return m_Alignment; }
    void SetAnchor(int anchor);
    int GetAnchor() const { return m_Anchor; }
    void SetCharacterSize(float size);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetLineSpacing(float spacing);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetTabSize(float size);
    float GetTabSize() const { return m_TabSize; }

private:
    std::string m_Text;
    PPtr<Font> m_Font;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    Mesh* m_Mesh = nullptr;
};

// ApplyToMesh of every loaded TextMesh.
void RebuildAllTextMeshes();

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.TransferWithTypeString(m_FontSize, "m_FontSize", "int");
    transfer.TransferWithTypeString(m_FontStyle, "m_FontStyle", "int");
    transfer.Transfer(m_Font, "m_Font");
}
