/*
 * Checks how a text component keeps its mesh in step with its text, font and settings. The fixture
 * supplies a font with two characters, and the tests drive a text through its setters, then read
 * vertices, bounds or texture coordinates from its mesh. A setter rebuilds the mesh at once, so no
 * update call stands between the change and the check.
 */
#include <gtest/gtest.h>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Tests/GUI/FontTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
class TextMeshTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        EnsureRendererMessageHandlers(&TextMesh::InitializeClass);
        m_Font = NewRectangleFont({MakeRecord('a', 10), MakeRecord('b', 20)});
        m_Font->SetLineSpacing(12.0f);
    }
    TextMesh* NewTextMesh()
    {
        TextMesh* text = Make<TextMesh>(ClassID::TextMesh);
        text->SetFont(PPtr<Font>(m_Font));
        return text;
    }
    Font* m_Font = nullptr;
};
} // namespace

TEST_F(TextMeshTest, SettersRebuildTheMeshOnlyWhenTheValueChanges)
{
    TextMesh* text = NewTextMesh();
    text->SetText("ab");
    Mesh* mesh = text->GetMesh();
    // Two characters at four vertices and six indices each make 8 and 12.
    EXPECT_EQ(mesh->GetVertexCount(), 8u);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 12u);
    // Emptying the mesh behind the text's back makes a rebuild visible: had one of the next three
    // setters laid the text out again, the count would be 8 and not 0.
    mesh->Clear();
    text->SetText("ab");
    text->SetCharacterSize(1.0f);
    text->SetAnchor(0);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    text->SetText("abb");
    EXPECT_EQ(mesh->GetVertexCount(), 12u);
    EXPECT_EQ(mesh->GetHideFlags(), 13);
}

TEST_F(TextMeshTest, RectangleFontsAreLaidOutAtATenthAndGridFontsAtFullSize)
{
    TextMesh* text = NewTextMesh();
    text->SetText("a");
    // 'a': quad (1, -2, 10, -10) at a tenth.
    EXPECT_FLOAT_EQ(text->GetMesh()->GetVertices()[1].x, 1.1f);
    Font* grid = NewFont();
    grid->AfterLoad(1);
    text->SetFont(PPtr<Font>(grid));
    EXPECT_FLOAT_EQ(text->GetMesh()->GetVertices()[1].x, 1.0f);

    // An empty text: no vertices, one empty sub-mesh, a zero box at the anchor point.
    text->SetText("");
    // Moving an empty text still moves its box: the centre goes to z = 2 with nothing to draw.
    text->SetOffsetZ(2.0f);
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 0u);
    EXPECT_EQ(text->GetMesh()->GetSubMeshCount(), 1u);
    EXPECT_EQ(text->GetMesh()->GetBounds(), AABB(Vector3f(0, 0, 2), Vector3f(0, 0, 0)));
}

TEST_F(TextMeshTest, AMeshRendererAddedLaterDrawsTheTextMesh)
{
    GameObject& gameObject = CreateGameObjectWithComponents("Text", 0, {"Transform", "TextMesh", "MeshRenderer"});
    TextMesh* text = gameObject.GetComponent<TextMesh>();
    MeshRenderer* renderer = gameObject.GetComponent<MeshRenderer>();
    ASSERT_TRUE(text && renderer);
    EXPECT_EQ(renderer->GetMesh(), text->GetMesh()->GetInstanceID());
    DestroyObjectImmediately(&gameObject);
}

TEST_F(TextMeshTest, ADynamicFontRebuildLaysEveryTextMeshOutAgain)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 100);
    TextMesh* first = NewTextMesh();
    first->SetFont(PPtr<Font>(font));
    first->SetText("ABCDEFGH");
    // Moves on to a new frame, so the glyphs of the first text are no longer this frame's and the
    // overflow below may drop them.
    IncrementFontFrameCounter();
    TextMesh* second = NewTextMesh();
    second->SetFont(PPtr<Font>(font));
    second->SetText("KMNOPQRS"); // overflows: the texture keeps only this frame's glyphs
    EXPECT_NE(second->GetMesh()->GetVertexCount(), 0u);
    // The first mesh was laid out again, so its glyphs are back in the rebuilt texture.
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    EXPECT_GT(vert.width, 0.0f);
    EXPECT_EQ(first->GetMesh()->GetUV()[3], Vector2f(uv.x, uv.y));
}
