// OnGUI scripts from C# through the managed runtime on the OpenGL device (Mesa llvmpipe, no
// display): the GUI dispatcher calls them for queued input events and for the repaint after the
// cameras; their controls draw the expected pixels and react to fed mouse and keyboard events.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/IMGUI/GUIElement.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/GUITexture.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/IMGUI/DrawGUITexture.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
constexpr int kWidth = 160;
constexpr int kHeight = 160;

struct Pixel
{
    int r, g, b;
};

class GUIScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<ScriptTestWorld>();
        m_Folder = MakeTemporaryFolder("korvu-gui-scripts");
        ASSERT_FALSE(m_Folder.empty());
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = CreateGfxDeviceGL();
        ASSERT_NE(device, nullptr) << "no OpenGL through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, kWidth, kHeight, 0));
        CreateBuiltinTextures();
        InstallShaderService();
        ScreenManager* screen = new ScreenManager();
        SetScreenManager(screen);
        screen->SetCurrentSize(kWidth, kHeight);

        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string resources = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(resources));
        GetPersistentManager().SetPathRemap("library/korvu default resources", resources);
        GetBuiltinResourceManager().InitializeResources();

        CreateGUIEventDispatcher();
        CreateGUIClipState();
    }

    void TearDown() override
    {
        m_World.reset();
        TextMeshGenerator2::Flush();
        DestroyGUIEventDispatcher();
        DestroyGUIClipState();
        // The GUI materials refer to this test's built-in shaders: the next test makes its own.
        for (Material* material : {GetGUIBlendMaterial(), GetGUIBlitMaterial(), GetGUITextMaterial(), GetGUITextureMaterial()})
            if (material != nullptr)
                Object::DeleteObject(material);
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        m_Persistent.reset();
        // The clip texture lives on this test's device: the next test makes its own.
        if (Texture2D* clip = InitializeGUIClipTexture())
            Object::DeleteObject(clip);
        SetScreenManager(nullptr);
        RemoveShaderService();
        CleanupBuiltinTextures();
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
        DeletePath(m_Folder);
    }

    MonoBehaviour& AddScript(const char* objectName, const char* className)
    {
        GameObject& go = m_World->MakeGameObject(objectName);
        MonoBehaviour* behaviour = m_World->Add(go, m_World->Script(className));
        EXPECT_NE(behaviour, nullptr);
        return *behaviour;
    }

    static InputEvent Mouse(int type, float x, float y)
    {
        InputEvent event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.pressure = 1.0f;
        event.clickCount = 1;
        return event;
    }

    static InputEvent Key(uint16_t character, uint16_t keyCode = 0, uint32_t modifiers = 0)
    {
        InputEvent event;
        event.type = InputEvent::kKeyDown;
        event.character = character;
        event.keyCode = keyCode;
        event.modifiers = modifiers;
        return event;
    }

    void Click(float x, float y)
    {
        GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
        dispatcher.QueueEvent(Mouse(InputEvent::kMouseDown, x, y));
        dispatcher.QueueEvent(Mouse(InputEvent::kMouseUp, x, y));
        dispatcher.DoGUIEvents();
    }

    void Repaint()
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        GetGUIEventDispatcher()->Repaint();
    }

    // GUI coordinates: y from the top of the window.
    Pixel At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, kHeight - 1 - y, 1, 1, rgba);
        return Pixel{rgba[0], rgba[1], rgba[2]};
    }

    // Pixels of a GUI rect brighter than the black clear in any channel.
    int LitPixels(int x0, int y0, int width, int height)
    {
        int count = 0;
        for (int y = y0; y < y0 + height; y++)
            for (int x = x0; x < x0 + width; x++)
            {
                Pixel p = At(x, y);
                if (p.r > 24 || p.g > 24 || p.b > 24)
                    count++;
            }
        return count;
    }

    std::unique_ptr<ScriptTestWorld> m_World;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
    std::string m_Folder;
    GfxDeviceGL* m_Device = nullptr;
};

TEST_F(GUIScriptTest, ALabelAndAButtonDrawTheirPixelsAndAClickRunsTheButtonsBranch)
{
    AddScript("Probe", "GUILabelAndButton");
    ScriptTestWorld::Journal();

    Repaint();
    // Layout pass first, then the repaint.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Probe.OnGUI Layout Probe.OnGUI Repaint");
    // The button's background fills its rect: the default skin's fill (64 at alpha 240 over black)
    // inside an opaque lighter frame.
    Pixel inside = At(14, 44);
    EXPECT_EQ(inside.r, 60);
    EXPECT_EQ(inside.g, 60);
    EXPECT_EQ(inside.b, 60);
    Pixel frame = At(10, 55);
    EXPECT_EQ(frame.r, 160);
    EXPECT_EQ(At(9, 55).r, 0);
    EXPECT_EQ(At(90, 55).r, 0);
    // The texts: white glyph pixels in the label's line and in the button's middle.
    EXPECT_GT(LitPixels(4, 4, 100, 24), 20);
    int buttonText = 0;
    for (int y = 46; y < 64; y++)
        for (int x = 24; x < 76; x++)
            if (At(x, y).r > 180)
                buttonText++;
    EXPECT_GT(buttonText, 10);
    // Nothing outside the controls.
    EXPECT_EQ(LitPixels(120, 100, 40, 60), 0);

    // A click inside the button: down and up each get a layout pass and an input pass.
    Click(50, 55);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Probe.OnGUI Layout Probe.OnGUI Used Probe.OnGUI Layout Probe.clicked "
                                          "Probe.OnGUI Used");
    EXPECT_TRUE(GetGUIEventDispatcher()->GetMouseUsed());
    // A click outside reaches the script but is not used.
    Click(150, 150);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Probe.OnGUI Layout Probe.OnGUI MouseDown Probe.OnGUI Layout "
                                          "Probe.OnGUI MouseUp");
}

TEST_F(GUIScriptTest, AToggleATextFieldAndALayoutButtonReactToFedEvents)
{
    AddScript("Zoo", "GUIControlZoo");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    ScriptTestWorld::Journal();
    const int toggleOff = At(16, 16).r;

    Click(20, 20);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Zoo.toggle True");
    // Clicking the text field gives it keyboard focus; typed characters and backspace edit it.
    Click(30, 50);
    dispatcher.QueueEvent(Key('c'));
    dispatcher.QueueEvent(Key(8, 8));
    dispatcher.QueueEvent(Key('d'));
    dispatcher.DoGUIEvents();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Zoo.text abc Zoo.text ab Zoo.text abd");
    // The layout area's label takes the first line; its button sits below, full width of the area.
    Repaint();
    Click(80, 70 + 4 + 22 + 8 + 10);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Zoo.layout clicked");
    // The toggle draws its brighter "on" background now.
    Repaint();
    EXPECT_LT(toggleOff, 170);
    EXPECT_GE(At(16, 16).r, 180);
}

TEST_F(GUIScriptTest, AnInGameWindowDrawsOverItsRectAndItsLayoutButtonTakesClicks)
{
    AddScript("Win", "GUIWindowProbe");
    Repaint();
    // The window's background (fill 40 at alpha 230 over black) inside its frame; nothing outside.
    EXPECT_EQ(At(24, 90).r, 36);
    EXPECT_EQ(At(20, 90).r, 120);
    EXPECT_EQ(At(19, 90).r, 0);
    EXPECT_EQ(At(131, 90).r, 0);
    // The layout button inside (the window's padding and the button's margin from the window's
    // corner): its own fill over the window's.
    const int button = At(40, 48).r;
    EXPECT_GT(button, 36);
    ScriptTestWorld::Journal();
    Click(40, 48);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Win.window button");
    Click(125, 95);
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(GUIScriptTest, TheGUIMatrixScalesDrawingAndMapsTheMouseBack)
{
    AddScript("Scaled", "GUIScaledButton");
    Repaint();
    // The button (10, 40, 60, 30) doubled covers (20, 80) to (140, 140).
    EXPECT_EQ(At(19, 110).r, 0);
    EXPECT_EQ(At(20, 110).r, 160);
    EXPECT_EQ(At(122, 95).r, 60);
    EXPECT_EQ(At(139, 110).r, 160);
    EXPECT_EQ(At(140, 110).r, 0);
    // A click at screen (100, 110) is (50, 55) in the button's coordinates.
    ScriptTestWorld::Journal();
    Click(100, 110);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Scaled.clicked 50 55");
}

TEST_F(GUIScriptTest, TabMovesKeyboardFocusToTheNextFieldAndWrapsAround)
{
    AddScript("Fields", "GUITwoFields");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    Click(20, 20);
    auto type = [&dispatcher](uint16_t character) {
        dispatcher.QueueEvent(Key(character));
        dispatcher.DoGUIEvents();
    };
    ScriptTestWorld::Journal();
    type('a');
    type(9);
    type('b');
    // Past the last field focus wraps to the first.
    type(9);
    type('c');
    EXPECT_EQ(ScriptTestWorld::Journal(), "Fields.first a Fields.second b Fields.first ac");
}

TEST_F(GUIScriptTest, AScrollViewClipsItsContentScrollsWithTheWheelAndShowsAScrollbar)
{
    AddScript("Scroll", "GUIScrollProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    // Buttons inside the view (x 10..90), the vertical scrollbar's track right of them (95..110);
    // nothing of the content below the view.
    EXPECT_EQ(At(20, 15).r, 60);
    EXPECT_GT(At(102, 40).r, 0);
    EXPECT_EQ(At(20, 80).r, 0);
    ScriptTestWorld::Journal();
    Click(40, 55);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Scroll.B2 at 0");
    // Three wheel steps down scroll 60 pixels: the same spot now holds the fifth button.
    InputEvent wheel;
    wheel.type = InputEvent::kScrollWheel;
    wheel.mousePosition = Vector2f(40, 40);
    wheel.delta = Vector2f(0, 3);
    dispatcher.QueueEvent(wheel);
    dispatcher.DoGUIEvents();
    Click(40, 55);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Scroll.B5 at 60");
    // Clicking below the view reaches nothing inside it.
    Click(40, 85);
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(GUIScriptTest, DrawTextureStretchesFitsOrCropsTheTextureIntoItsRect)
{
    AddScript("Textures", "GUITextureProbe");
    Repaint();
    // The 12 x 12 texture: a frame (160) around a fill (64 at alpha 240: 60 over black).
    // Stretched over 60 x 20: frame at both ends of the rect.
    EXPECT_EQ(At(0, 10).r, 160);
    EXPECT_EQ(At(59, 10).r, 160);
    EXPECT_EQ(At(30, 10).r, 60);
    // Fitted: a 20 x 20 square in the middle (x 20..39), nothing beside it.
    EXPECT_EQ(At(19, 40).r, 0);
    EXPECT_EQ(At(20, 40).r, 160);
    EXPECT_EQ(At(39, 40).r, 160);
    EXPECT_EQ(At(40, 40).r, 0);
    // Cropped: a 60 x 60 square cut to the rect, so its side frames show but not its top and bottom.
    EXPECT_EQ(At(0, 70).r, 160);
    EXPECT_EQ(At(30, 60).r, 60);
    EXPECT_EQ(At(30, 79).r, 60);
    EXPECT_EQ(At(30, 81).r, 0);
}

TEST_F(GUIScriptTest, ALayoutScrollViewShowsItsFirstButtonsAndScrollsToLaterOnes)
{
    AddScript("LayoutScroll", "GUILayoutScrollProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    ScriptTestWorld::Journal();
    Click(40, 10);
    EXPECT_EQ(ScriptTestWorld::Journal(), "LayoutScroll.B0");
    // Nothing of the view below its 60 pixels.
    Click(40, 75);
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
    EXPECT_EQ(LitPixels(0, 62, 120, 30), 0);
    // Far down the wheel: the last button comes into view at the bottom.
    InputEvent wheel;
    wheel.type = InputEvent::kScrollWheel;
    wheel.mousePosition = Vector2f(40, 30);
    wheel.delta = Vector2f(0, 30);
    dispatcher.QueueEvent(wheel);
    dispatcher.DoGUIEvents();
    Repaint();
    Click(40, 50);
    EXPECT_EQ(ScriptTestWorld::Journal(), "LayoutScroll.B9");
}

TEST_F(GUIScriptTest, ScriptsGetInputFrontToBackAndRepaintBackToFrontByTheirGUIDepth)
{
    AddScript("Back", "GUIDepthProbe");
    AddScript("Front", "GUIDepthProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    ScriptTestWorld::Journal();
    dispatcher.QueueEvent(Key('k'));
    dispatcher.DoGUIEvents();
    // The layout pass in registration order, then the input front (depth -1) to back (depth 5).
    EXPECT_EQ(ScriptTestWorld::Journal(), "Back.Layout Front.Layout Front.KeyDown Back.KeyDown");
    Repaint();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Back.Layout Front.Layout Back.Repaint Front.Repaint");
    // A mouse move is not queued; the next repaint carries its position.
    dispatcher.QueueEvent(Mouse(InputEvent::kMouseMove, 33, 44));
    dispatcher.DoGUIEvents();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
    EXPECT_EQ(dispatcher.GetLastEvent().mousePosition.x, 33.0f);
}

TEST_F(GUIScriptTest, ATextFieldMovesItsCursorSelectsCopiesAndPastesAndDrawsItsSelection)
{
    AddScript("Edit", "GUIEditProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    enum : uint16_t { kLeft = 276, kRight = 275, kHome = 278, kEnd = 279, kDelete = 127 };
    const uint32_t shift = InputEvent::kShift, control = InputEvent::kControl;
    auto press = [&dispatcher](uint16_t character, uint16_t keyCode = 0, uint32_t modifiers = 0) {
        dispatcher.QueueEvent(Key(character, keyCode, modifiers));
        dispatcher.DoGUIEvents();
    };
    Repaint();
    const int unselected = LitPixels(10, 10, 140, 24);
    // A click right of the text puts the cursor at its end.
    Click(140, 20);
    ScriptTestWorld::Journal();
    press('!');
    press(0, kHome);
    press(0, kRight);
    press(0, kRight);
    press('X');
    EXPECT_EQ(ScriptTestWorld::Journal(), "Edit.[hello!] Edit.[heXllo!]");
    // Shift extends the selection; copy leaves the text alone, paste replaces the selection.
    press(0, kEnd, shift);
    press(0, 'c', control);
    EXPECT_EQ(GetClipboardText(), "llo!");
    press(0, kLeft);
    press(0, kRight, shift);
    press(0, 'v', control);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Edit.[heXllo!lo!]");
    // Cut the two characters left of the cursor; delete the one after the start; backspace at the
    // start changes nothing.
    press(0, kLeft, shift);
    press(0, kLeft, shift);
    press(0, 'x', control);
    EXPECT_EQ(GetClipboardText(), "o!");
    press(0, kHome);
    press(0, kDelete);
    press(0, kLeft);
    press(8, 8);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Edit.[heXlllo!] Edit.[eXlllo!]");

    // Everything selected: the selection colour (half red, half green, full blue) lies under the text.
    press(0, 'a', control);
    Repaint();
    int selection = 0;
    for (int y = 10; y < 34; y++)
        for (int x = 10; x < 150; x++)
        {
            const Pixel p = At(x, y);
            if (p.b > 240 && p.r > 110 && p.r < 145 && p.g > 110 && p.g < 145)
                selection++;
        }
    EXPECT_GT(selection, 200);
    EXPECT_GT(LitPixels(10, 10, 140, 24), unselected);
    // Typing replaces the selection.
    press('z');
    EXPECT_EQ(ScriptTestWorld::Journal(), "Edit.[z]");
}

TEST_F(GUIScriptTest, NamedControlsTakeFocusByNameTooltipsFollowTheMouseAndAVerticalSliderFollowsAPress)
{
    AddScript("Focus", "GUIFocusProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Focus.focus [] tip []");
    Click(20, 20);
    Repaint();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Focus.focus [first] tip []");
    // Focused by name from the script, the second field gets what is typed.
    dispatcher.QueueEvent(Key('#'));
    dispatcher.QueueEvent(Key('q'));
    dispatcher.DoGUIEvents();
    Repaint();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Focus.second q Focus.focus [second] tip []");
    // With the mouse over the button its tooltip is the GUI's tooltip.
    dispatcher.QueueEvent(Mouse(InputEvent::kMouseMove, 30, 50));
    dispatcher.DoGUIEvents();
    Repaint();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Focus.focus [second] tip [button tip]");

    // The vertical slider's track runs down its rect (the thumb 14 pixels long over 86 of travel): a
    // press at the middle gives half the range, one at the bottom the end value.
    // The track's frame down both sides of its fixed 12-pixel width, the thumb (fill 120) at the top.
    EXPECT_GT(At(146, 60).r, 24);
    EXPECT_GT(At(157, 60).r, 24);
    EXPECT_EQ(At(145, 60).r, 0);
    EXPECT_EQ(At(158, 60).r, 0);
    EXPECT_EQ(At(152, 16).r, 120);
    EXPECT_EQ(LitPixels(146, 111, 12, 40), 0);
    Click(152, 60);
    Click(152, 109);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Focus.slider 5 Focus.slider 10");
    Repaint();
    EXPECT_LT(At(152, 16).r, 60);
    EXPECT_GE(At(152, 103).r, 120);
}

TEST_F(GUIScriptTest, ALayoutWindowTakesTheSizeOfItsContent)
{
    AddScript("Fit", "GUILayoutWindowProbe");
    Repaint();
    Repaint();
    // The 100-pixel button with its margins (4 each side) and the window's padding (8 each side)
    // make the width; the two buttons (24 high) with their margins under the window's title padding
    // make the height: 18 + 4 + 24 + 8 + 24 + 4 + 8.
    const std::string journal = ScriptTestWorld::Journal();
    EXPECT_EQ(journal, "Fit.window 124 90 Fit.window 124 90");
    EXPECT_EQ(At(20 + 123, 60).r, 120);
    EXPECT_EQ(At(20 + 124, 60).r, 0);
    EXPECT_EQ(At(60, 20 + 89).r, 120);
    EXPECT_EQ(At(60, 20 + 90).r, 0);
    // The second button lies below the first, inside the grown window.
    Click(100, 20 + 70);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Fit.two");
}

TEST_F(GUIScriptTest, AToolbarSelectsThePressedButtonAndAPasswordFieldKeepsWhatIsTyped)
{
    AddScript("Bar", "GUIToolbarProbe");
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    Repaint();
    // The selected first button draws on (fill 100 at alpha 240), the others off (64).
    EXPECT_EQ(At(14, 14).r, 94);
    EXPECT_EQ(At(114, 14).r, 60);
    ScriptTestWorld::Journal();
    Click(140, 20);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Bar.selected 2");
    Repaint();
    EXPECT_EQ(At(14, 14).r, 60);
    EXPECT_EQ(At(114, 14).r, 94);
    Click(20, 50);
    dispatcher.QueueEvent(Key('p'));
    dispatcher.QueueEvent(Key('w'));
    dispatcher.DoGUIEvents();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Bar.password p Bar.password pw");
    // The password never reaches the clipboard, neither copied nor cut.
    SetClipboardText("kept");
    dispatcher.QueueEvent(Key(0, 'a', InputEvent::kControl));
    dispatcher.QueueEvent(Key(0, 'c', InputEvent::kControl));
    dispatcher.QueueEvent(Key(0, 'x', InputEvent::kControl));
    dispatcher.DoGUIEvents();
    EXPECT_EQ(GetClipboardText(), "kept");
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(GUIScriptTest, StylesMeasureWithThePaddingTheyCopiedToTheEngine)
{
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("GUIStyleProbe", "Measure"), nullptr, &exception);
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    Object* font = GetBuiltinResourceManager().GetResource(ClassID::Font, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    const int lineHundredths = int(std::lround(static_cast<Font*>(font)->GetLineSpacing() * 100));
    // Empty content: the horizontal padding wide, a line plus the vertical padding high; the margin
    // plays no part. Both fixed sizes win over the content.
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)),
              "1100 " + std::to_string(lineHundredths + 1500) + " 3300 4400");
}

// The screen-space GUI elements under a camera with a GUI layer that covers the window.
class GUIElementTest : public GUIScriptTest
{
protected:
    void SetUp() override
    {
        GUIScriptTest::SetUp();
        m_Scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, m_Scene);
        m_RenderManager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
        SetManagerSlot(kRenderManagerSlot, m_RenderManager);
        m_RenderManager->SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
        GameObject& go = m_World->MakeGameObject("Camera");
        m_Camera = static_cast<Camera*>(AddComponent(go, ClassID::Camera));
        m_Layer = static_cast<GUILayer*>(AddComponent(go, ClassID::GUILayer));
        // A white 16 x 16 texture with a red frame two texels wide.
        m_Texture = CreateTexture2DObject(0);
        m_Texture->InitTexture(16, 16, kTexFormatRGBA32, 0, 1);
        FillTexture2D(*m_Texture, [](Texture2D&, uint8_t* p, int x, int y, int w, int h) {
            const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            p[0] = 255;
            p[1] = p[2] = frame ? 0 : 255;
            p[3] = 255;
        });
        m_Texture->SetFilterMode(0);
        m_Texture->ApplyWithoutMipmaps();
    }
    void TearDown() override
    {
        Object::DeleteObject(m_Texture);
        m_World.reset();
        SetManagerSlot(kTimeManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kRenderManagerSlot, nullptr);
        Object::DeleteObject(m_RenderManager);
        SetManagerSlot(kSceneSlot, nullptr);
        Object::DeleteObject(m_Scene);
        GUIScriptTest::TearDown();
    }

    template<class T>
    T& Element(const char* name, int classID, const Vector3f& position, const Vector3f& scale, int layer = 0)
    {
        GameObject& go = m_World->MakeGameObject(name);
        go.SetLayer(layer);
        go.GetComponent<Transform>()->SetLocalPosition(position);
        go.GetComponent<Transform>()->SetLocalScale(scale);
        return *static_cast<T*>(AddComponent(go, classID));
    }

    GUITexture& TextureAt(const char* name, const Vector3f& position, const Rectf& inset, int layer = 0)
    {
        GUITexture& texture = Element<GUITexture>(name, ClassID::GUITexture, position, Vector3f(0, 0, 1), layer);
        texture.SetTexture(m_Texture);
        texture.SetPixelInset(inset);
        texture.SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
        return texture;
    }

    void RenderLayer()
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        m_Layer->RenderGUIElements();
    }

    Scene* m_Scene = nullptr;
    RenderManager* m_RenderManager = nullptr;
    TimeManager* m_Time = nullptr;
    Camera* m_Camera = nullptr;
    GUILayer* m_Layer = nullptr;
    Texture2D* m_Texture = nullptr;
};

TEST_F(GUIElementTest, AGUITextureCoversItsInsetAroundItsViewportPositionWithFixedBorders)
{
    GUITexture& texture = TextureAt("Tex", Vector3f(0.5f, 0.5f, 0), Rectf(-32, -32, 64, 64));
    texture.SetBorders(4, 4, 4, 4);
    const Rectf r = texture.GetScreenRect(m_Camera->GetPixelRect());
    EXPECT_EQ(r.x, 48.0f);
    EXPECT_EQ(r.y, 48.0f);
    EXPECT_EQ(r.width, 64.0f);
    EXPECT_EQ(r.height, 64.0f);
    RenderLayer();
    // The 4-texel borders keep 4 pixels however far the texture stretches, so its 2-texel red frame
    // stays 2 pixels wide (stretched, it would be 8); the default grey shows the texture as it is.
    for (int x : {48, 49, 110, 111})
        EXPECT_EQ(At(x, 80).g, 0) << x;
    for (int x : {50, 80, 109})
        EXPECT_EQ(At(x, 80).g, 255) << x;
    EXPECT_EQ(At(80, 80).r, 255);
    EXPECT_EQ(At(112, 80).r, 0);
    EXPECT_EQ(At(47, 80).r, 0);
    EXPECT_EQ(At(80, 49).g, 0);
    EXPECT_EQ(At(80, 50).g, 255);
}

TEST_F(GUIElementTest, TheLayerHitsTheElementWithTheLargestZAndNeverLayerTwo)
{
    GUITexture& back = TextureAt("Back", Vector3f(0.5f, 0.5f, 1), Rectf(-20, -20, 40, 40));
    GUITexture& front = TextureAt("Front", Vector3f(0.5f, 0.5f, 2), Rectf(-10, -10, 20, 20));
    TextureAt("Ignored", Vector3f(0.5f, 0.5f, 5), Rectf(-40, -40, 80, 80), 2);
    // Not registered until a render applies the pending changes.
    EXPECT_EQ(m_Layer->HitTest(Vector2f(80, 80)), nullptr);
    RenderLayer();
    EXPECT_EQ(m_Layer->HitTest(Vector2f(80, 80)), &front);
    EXPECT_EQ(m_Layer->HitTest(Vector2f(65, 65)), &back);
    EXPECT_EQ(m_Layer->HitTest(Vector2f(45, 45)), nullptr);
    // Outside the camera's viewport nothing is hit.
    m_Camera->SetNormalizedViewportRect(Rectf(0, 0, 0.25f, 1));
    EXPECT_EQ(m_Layer->HitTest(Vector2f(80, 80)), nullptr);
    // Switched off and on again before the next render: still registered.
    front.SetEnabled(false);
    front.SetEnabled(true);
    m_Camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    RenderLayer();
    EXPECT_EQ(m_Layer->HitTest(Vector2f(80, 80)), &front);
}

TEST_F(GUIElementTest, AGUITextIsCentredOnItsPositionAndMovedByItsPixelOffset)
{
    GUIText& text = Element<GUIText>("Text", ClassID::GUIText, Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1));
    text.SetText("Hi");
    text.SetAnchor(4);
    const Rectf centred = text.GetScreenRect(m_Camera->GetPixelRect());
    EXPECT_NEAR(centred.x + centred.width * 0.5f, 80.0f, 1.0f);
    EXPECT_NEAR(centred.y + centred.height * 0.5f, 80.0f, 1.0f);
    text.SetPixelOffset(Vector2f(10, -5));
    const Rectf moved = text.GetScreenRect(m_Camera->GetPixelRect());
    EXPECT_EQ(moved.x, centred.x + 10);
    EXPECT_EQ(moved.y, centred.y - 5);
    RenderLayer();
    // White glyph pixels around the moved centre (y up: 5 pixels lower on screen), none far away.
    EXPECT_GT(LitPixels(70, 65, 40, 40), 10);
    EXPECT_EQ(LitPixels(0, 0, 40, 40), 0);
    text.SetText("");
    EXPECT_EQ(text.GetScreenRect(m_Camera->GetPixelRect()).width, 0.0f);
}

TEST_F(GUIElementTest, TheElementsScriptAPIReadsAndWritesTheirSettingsAndHitTests)
{
    GUIText& text = Element<GUIText>("Text", ClassID::GUIText, Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1));
    GUITexture& texture = TextureAt("Tex", Vector3f(0.5f, 0.5f, 1), Rectf(0, 0, 0, 0));
    RenderLayer();
    void* arguments[] = {GetOrCreateManagedPeer(&text), GetOrCreateManagedPeer(&texture),
                         GetOrCreateManagedPeer(m_Layer)};
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("GUIElementProbe", "Check"), arguments, &exception);
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)),
              "Grüße|4 2.5 3 -4|font|one copy|Arial|has A|16 1 texture|True False|layer hit|empty");
    EXPECT_EQ(text.GetText(), "Grüße");
    EXPECT_EQ(texture.GetPixelInset().x, -8.0f);
    // The text drew with the built-in font and got its own copy of the font's material.
    Material* copy = text.GetMaterialReference().Resolve();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<Font*>(GetBuiltinResourceManager().GetResource(ClassID::Font, "Arial.ttf"))
                        ->GetMaterial()
                        .Resolve());
}

// The default skin is the built-in game skin: its stored styles come back into the managed skin and
// a button drawn with it shows the stored texture.
TEST_F(GUIScriptTest, TheDefaultSkinIsTheBuiltinGameSkinWithItsStoredStyles)
{
    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    {
        LogRecorder log;
        result = InvokeTest(FindTestMethod("GUISkinProbe", "Check"), nullptr, &exception);
        // Loading the skin reads every stored field and applies each style quietly.
        for (const LogRecorder::Entry& entry : log.entries())
            ADD_FAILURE() << entry.text;
    }
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)),
              "GameSkin|button 6,6,3,3 6,6,6,4 MiddleCenter GameSkin/button.png GameSkin/button hover.png "
              "GameSkin/button on.png 0.9/1|-4 textarea True -18 True 0 0.5,1");
    Object* stored = GetBuiltinResourceManager().GetResource(ClassID::MonoBehaviour, "GameSkin/GameSkin.guiskin");
    ASSERT_NE(stored, nullptr);

    AddScript("Probe", "GUILabelAndButton");
    Repaint();
    // The stored button texture: its fill (64 at alpha 240 over black) inside its lighter frame.
    EXPECT_EQ(At(14, 44).r, 60);
    EXPECT_EQ(At(10, 55).r, 160);
    EXPECT_EQ(At(9, 55).r, 0);
}

TEST_F(GUIScriptTest, TheBuiltinTextMaterialIsFoundByItsName)
{
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("GUITextMaterialProbe", "Check"), nullptr, &exception);
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "Font GUI/Text Shader");
}

// The events the engine hands to OnGUI own nothing to free: they are left out of finalization, so
// a collection frees them at once instead of keeping one per GUI call until the finalizer ran (a
// running game's old generation grew with them). An event a script keeps and uses after its call
// gets a record of its own and is finalized again.
TEST_F(GUIScriptTest, EventsHandedToOnGUIAreFreedByTheCollectionThatFindsThemUnused)
{
    AddScript("Watcher", "GUIEventWatcher");
    for (int i = 0; i < 20; i++)
        Repaint();
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("GUIEventWatcher", "Check"), nullptr, &exception);
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    std::istringstream fields(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)));
    int seen = 0, alive = 0;
    std::string keptType, keptWaitsForFinalizer;
    fields >> seen >> alive >> keptType >> keptWaitsForFinalizer;
    // A layout and a repaint call per frame, the kept one left out. A stale stack slot may hold one
    // or two of them.
    EXPECT_EQ(seen, 39);
    EXPECT_LE(alive, 2);
    EXPECT_EQ(keptType, "Ignore");
    EXPECT_EQ(keptWaitsForFinalizer, "True");
}

TEST_F(GUIScriptTest, TheClipboardTheInputMethodStateAndTheGUIUtilitiesFromScripts)
{
    InputManager* input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
    input->Reset();
    SetManagerSlot(kInputManagerSlot, input);
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("GUIUtilityProbe", "Check"), nullptr, &exception);
    SetManagerSlot(kInputManagerSlot, nullptr);
    Object::DeleteObject(input);
    ASSERT_EQ(exception, nullptr) << ExceptionClassName(exception);
    // Text beyond Latin-1 survives the clipboard; the cursor blinks twice a second; gizmos stay white;
    // a destroyed ID list raises its message; events copy their command names.
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)),
              "Grüße ☃|2|1 1|12 34|[]|False|ResetIDx accessing GUI state from destroyed monobehaviour|KeyDown x Copy");
}
} // namespace

// Text mesh setters called from scripts rebuild the mesh only when the value changes: the mesh is
// emptied before each call and holds the glyphs again exactly when the call rebuilt it.
TEST_F(GUIScriptTest, TextMeshSettersFromScriptsRebuildTheMeshOnlyWhenTheValueChanges)
{
    GameObject& gameObject = m_World->MakeGameObject("Text");
    AddComponentsByName(gameObject, "MeshRenderer", "TextMesh", nullptr);
    TextMesh& text = *gameObject.GetComponent<TextMesh>();
    MonoMethod* set = FindTestMethod("ParticleBindingProbes", "SetTextMeshProperty");
    ASSERT_NE(set, nullptr);
    struct Step
    {
        const char* name;
        const char* value;
        bool rebuilds;
    };
    const Step steps[] = {
        {"text", "Hi", true},         {"text", "Hi", false},       {"font", "shown", true},
        {"font", "shown", false},     {"font", "none", true},      {"font", "none", false},
        {"fontSize", "20", true},     {"fontSize", "20", false},   {"fontStyle", "1", true},
        {"fontStyle", "1", false},    {"offsetZ", "0.5", true},    {"offsetZ", "0.5", false},
        {"alignment", "2", true},     {"alignment", "2", false},   {"anchor", "4", true},
        {"anchor", "4", false},       {"characterSize", "2", true}, {"characterSize", "2", false},
        {"lineSpacing", "1.5", true}, {"lineSpacing", "1.5", false}, {"tabSize", "8", true},
        {"tabSize", "8", false},
    };
    for (const Step& step : steps)
    {
        text.GetMesh()->Clear();
        void* arguments[] = {GetOrCreateManagedPeer(&text), NewManagedString(step.name), NewManagedString(step.value)};
        MonoObject* exception = nullptr;
        InvokeTest(set, arguments, &exception);
        ASSERT_EQ(exception, nullptr) << step.name << " " << ExceptionClassName(exception);
        // Two glyphs of four vertices.
        EXPECT_EQ(text.GetMesh()->GetVertexCount(), step.rebuilds ? 8u : 0u) << step.name << " = " << step.value;
    }
    EXPECT_EQ(text.GetCharacterSize(), 2.0f);
}
