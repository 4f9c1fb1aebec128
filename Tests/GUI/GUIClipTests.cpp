/*
 * Exercises the stack of nested GUI clip areas: how pushing and popping move the mouse into an
 * area's coordinates, how a GUI matrix scales it, what unbalanced calls log, and how the clip
 * texture and its matrix mark the visible rect. The fixture creates the global clip state and
 * begins a base area, so a test starts with one entry on the stack. Push, Pop and SetMatrix
 * rewrite the event passed to them, which is why positions are read back from the event.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/IMGUI/GUIClip.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
class GUIClipTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        CreateGUIClipState();
        m_Event.type = InputEvent::kMouseMove;
        m_Event.mousePosition = Vector2f(150, 130);
        m_Event.delta = Vector2f(5, -5);
        GUIClip::Begin(m_Event);
    }
    void TearDown() override
    {
        DestroyGUIClipState();
        FontTest::TearDown();
    }
    InputEvent m_Event;
};
} // namespace

TEST_F(GUIClipTest, TheBaseAreaReadsAbsolutePositionsAsTheyAre)
{
    EXPECT_EQ(GUIClip::ClipPoint(Vector2f(150, 130)), Vector2f(150, 130));
    EXPECT_EQ(GUIClip::ClipRect(Rectf(1, 2, 3, 4)), Rectf(1, 2, 3, 4));
    EXPECT_EQ(m_Event.mousePosition, Vector2f(150, 130));
    EXPECT_EQ(m_Event.delta, Vector2f(5, -5));
    EXPECT_TRUE(GUIClip::GetEnabled());
    EXPECT_EQ(GUIClip::GetTopRect(), Rectf(-10000, -10000, 40000, 40000));
}

TEST_F(GUIClipTest, PushedAreasAreCutToTheirParentAndKeepTheirContentInPlace)
{
    GUIClip::Push(m_Event, Rectf(100, 100, 200, 200), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(m_Event.mousePosition, Vector2f(50, 30)); // the mouse in the new area's coordinates
    EXPECT_EQ(m_Event.delta, Vector2f(5, -5));
    // The rect is relative to the area pushed before it, so it covers x 80 to 130 and y 110 to
    // 160. The parent starts at x 100, which cuts 20 off the left and leaves a width of 30.
    GUIClip::Push(m_Event, Rectf(-20, 10, 50, 50), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(GUIClip::GetTopRect(), Rectf(100, 110, 30, 50));
    EXPECT_EQ(GUIClip::UnclipPoint(Vector2f(0, 0)), Vector2f(80, 110)); // the old left edge stays put
    EXPECT_EQ(GUIClip::GetVisibleRect(), Rectf(20, 0, 30, 50));
    EXPECT_EQ(GUIClip::UnclipRect(GUIClip::ClipRect(Rectf(7, 8, 9, 10))), Rectf(7, 8, 9, 10));
    EXPECT_FALSE(GUIClip::GetEnabled()); // the mouse (150, 130) is right of the cut area

    // Relative to the origin at x 80 this lies at 580, past the cut area's right edge at 130.
    // Nothing is left, and the width ends at 0 rather than negative.
    GUIClip::Push(m_Event, Rectf(500, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(GUIClip::GetTopRect().width, 0.0f);
    EXPECT_FALSE(GUIClip::GetEnabled());

    // A scroll-wheel event keeps its wheel amount as its delta.
    InputEvent wheel = m_Event;
    wheel.type = GUIClip::kEventScrollWheel;
    wheel.delta = Vector2f(0, 3);
    // Popping returns to the area whose uncut origin is (80, 110), so the mouse becomes (150 - 80,
    // 130 - 110).
    GUIClip::Pop(wheel);
    EXPECT_EQ(wheel.delta, Vector2f(0, 3));
    EXPECT_EQ(wheel.mousePosition, Vector2f(70, 20)); // (150, 130) in the cut area
}

TEST_F(GUIClipTest, UnbalancedPopsAndEndsLogTheirExactMessages)
{
    SourcedLogCapture log;
    // The base entry does not yield to Pop: the call logs and the base rect stays on top.
    GUIClip::Pop(m_Event);
    EXPECT_EQ(log.Count("Invalid GUIClip stack popping"), 1);
    EXPECT_EQ(GUIClip::GetTopRect(), Rectf(-10000, -10000, 40000, 40000));

    GUIClip::End(7); // balanced: the base entry goes silently
    EXPECT_TRUE(log.entries().size() == 1);
    // The stack is now empty. Type 12 passes silently, while type 7 below logs an error on the
    // same empty stack, so the event type matters.
    GUIClip::End(12);
    EXPECT_EQ(log.entries().size(), 1u);
    GUIClip::End(7);
    ASSERT_NE(log.Find("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:7)"), nullptr);
    EXPECT_NE(log.Find("popping more")->file.find("GUIClip"), std::string::npos);

    GUIClip::Push(m_Event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(log.Count("GUIClip pushing empty stack not allowed."), 1);

    GUIClip::Begin(m_Event);
    GUIClip::Push(m_Event, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    GUIClip::Push(m_Event, Rectf(0, 0, 5, 5), Vector2f(0, 0), Vector2f(0, 0), false);
    // The base and two pushed areas are on the stack. End logs once and removes just the 5 by 5
    // one.
    GUIClip::End(8);
    EXPECT_EQ(log.Count("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced (type:8)"), 1);
    EXPECT_EQ(GUIClip::GetTopRect(), Rectf(0, 0, 10, 10)); // one entry removed
    GUIClip::EndThroughException();
    EXPECT_EQ(GUIClip::GetTopRect(), Rectf(0, 0, 0, 0));
}

TEST_F(GUIClipTest, AMatrixThatCannotBeInvertedIsRefusedAndTheOldOneStays)
{
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 1));
    // With a scale of 2 the mouse at (150, 130) reads as (75, 65), because clipping applies the
    // inverse matrix.
    GUIClip::SetMatrix(m_Event, scale);
    EXPECT_EQ(GUIClip::ClipPoint(Vector2f(100, 60)), Vector2f(50, 30));
    EXPECT_EQ(m_Event.mousePosition, Vector2f(75, 65));
    SourcedLogCapture log;
    Matrix4x4f flat;
    flat.SetScale(Vector3f(1, 1, 0));
    GUIClip::SetMatrix(m_Event, flat);
    EXPECT_EQ(log.Count("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?"), 1);
    EXPECT_EQ(GUIClip::GetMatrix().Get(0, 0), 2.0f);
    EXPECT_EQ(GUIClip::UnclipPoint(Vector2f(50, 30)), Vector2f(100, 60));
}

TEST_F(GUIClipTest, TheClipTextureMatrixMapsTheVisibleRectOntoTheOpaqueTexels)
{
    // Setting the rect also updates the device's built-in matrix. The corners map to 1/16 and
    // 15/16, one texel in from each edge of the 16-texel texture.
    GUIClip::SetGUIClipRect(Rectf(10, 20, 100, 50));
    const Matrix4x4f& m = m_Device.GetBuiltinParamValues().matrices[10];
    const Vector3f inside = m.MultiplyPoint3(Vector3f(10, 20, 0));
    const Vector3f far = m.MultiplyPoint3(Vector3f(110, 70, 0));
    EXPECT_FLOAT_EQ(inside.x, 0.0625f);
    EXPECT_FLOAT_EQ(inside.y, 0.0625f);
    EXPECT_FLOAT_EQ(far.x, 0.9375f);
    EXPECT_FLOAT_EQ(far.y, 0.9375f);
    EXPECT_EQ(GUIClip::GetGUIClipRect(), Rectf(10, 20, 100, 50));

    // A rect without area gets a large finite scale: every other point falls outside, none is NaN.
    for (const Rectf& empty : {Rectf(10, 20, 0, 50), Rectf(10, 20, -4, -1)})
    {
        const Matrix4x4f e = GUIClip::CalculateClipTextureMatrix(empty);
        for (float value : e.m_Data)
            EXPECT_TRUE(std::isfinite(value));
        // The point is one unit right of the rect's left edge, so even the smallest step must
        // leave the opaque range.
        const Vector3f p = e.MultiplyPoint3(Vector3f(11, 21, 0));
        EXPECT_TRUE(p.x < 0.0625f || p.x > 0.9375f);
    }
}

TEST_F(GUIClipTest, TheClipTextureIsOpaqueInsideATransparentBorder)
{
    Texture2D* texture = InitializeGUIClipTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(InitializeGUIClipTexture(), texture);
    const uint8_t* texels = texture->GetRawImageData();
    ASSERT_NE(texels, nullptr);
    // Alpha8 holds one byte per texel, so the index is row * 16 + column: here the left border,
    // then the first inner texel, then the last row.
    EXPECT_EQ(texels[7 * 16 + 0], 0);
    EXPECT_EQ(texels[1 * 16 + 1], 255);
    EXPECT_EQ(texels[15 * 16 + 8], 0);
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
}
