#pragma once
// GUIText: a string drawn in screen space by the camera's GUI layer, placed at its transform's
// position read in viewport units, optionally moved by a pixel offset, laid out anew every time it
// is drawn.

#include <string>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/IMGUI/GUIElement.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Font;
class Material;
class TextMeshLayout;

class GUIText : public GUIElement
{
    REGISTER_DERIVED_CLASS(GUIText, GUIElement)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUIText(MemoryLabel& label, CreationMode mode) : GUIElement(label, mode) {}

    void Reset() override;
    void Render(const Rectf& cameraPixelRect) override;
    Rectf GetScreenRect(const Rectf& cameraPixelRect) override;

    // The element's font, else the built-in "Arial.ttf".
    Font* GetFont() const;
    // The font and material to draw with (falling back to the built-in font and its material);
    // false, logged, when the built-in ones are missing.
    bool GetFontAndMaterial(Font*& font, Material*& material) const;
    void SetupLayout(TextMeshLayout& layout, Font& font) const;

    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment) { m_Alignment = int16_t(alignment); }
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor) { m_Anchor = int16_t(anchor); }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; }
    bool GetPixelCorrect() const { return m_PixelCorrect; }
    void SetPixelCorrect(bool correct) { m_PixelCorrect = correct; }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; }
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    int GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int style) { m_FontStyle = style; }
    PPtr<Font> GetFontReference() const { return m_Font; }
    void SetFontReference(PPtr<Font> font) { m_Font = font; }
    void SetFont(Font* font);
    PPtr<Material> GetMaterialReference() const { return m_Material; }
    void SetMaterial(Material* material);

private:
    std::string m_Text;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_PixelCorrect = true;
    Vector2f m_PixelOffset = Vector2f(0.0f, 0.0f);
    int m_FontSize = 0;
    int m_FontStyle = 0;
    PPtr<Font> m_Font;
    PPtr<Material> m_Material;
};

template<class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text", kSettingsFieldFlag);
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor", kSettingsFieldFlag);
    transfer.Transfer(m_Alignment, "m_Alignment", kSettingsFieldFlag);
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    transfer.Align();
}
