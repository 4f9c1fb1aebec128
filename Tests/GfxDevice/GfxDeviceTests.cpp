/*
 * Tests the device base class through a recording back-end that keeps device calls as lines of
 * text, so a test can compare what reached the back-end with what was asked for. State objects
 * come from caches keyed by descriptor, go through setters that drop redundant calls, and are
 * checked by pointer identity and by the recorded text. Other tests cover plain calculations,
 * texture IDs, surface byte accounting and the reload steps. The capability record, the current
 * device and the engine services are global, so tests that change them put them back before they
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "RecordingGfxDevice.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// Restores the global capability record after a test that changes it.
class GfxDeviceTest : public ::testing::Test
{
protected:
    // Runs after the test body even when an ASSERT has left it early, so a changed limit can't
    // reach a later test in the same process.
    void TearDown() override { gGraphicsCaps = m_SavedCaps; }

    // Members are initialised in declaration order, so this copy is taken before m_Device is
    // constructed. Keep it first, or changes made while constructing the device would be saved as
    // the original values.
    GraphicsCapabilities m_SavedCaps = gGraphicsCaps;
    RecordingGfxDevice m_Device;
};

// Callers name Desc explicitly, because a braced list of lambdas gives the compiler nothing to
// deduce it from.
template <class Desc>
using DescChange = std::function<void(Desc&)>;

// Every descriptor that differs from the default in one field gives its own object; making
// them all again gives the same objects back.
template <class Desc, class Create>
void ExpectOneObjectPerDistinctDescriptor(Create create, const std::vector<DescChange<Desc>>& changes)
{
    // Slot 0 holds the object of the default descriptor and slot i + 1 the object of changes[i];
    // the second round below relies on this offset.
    std::vector<const void*> objects;
    objects.push_back(create(Desc()));
    for (const auto& change : changes)
    {
        // A fresh default each time keeps the changes from adding up, so two objects can differ
        // only through the single field that was set.
        Desc d;
        change(d);
        objects.push_back(create(d));
    }
    // std::unique finds only neighbouring duplicates, so the pointers are sorted first. The
    // sorting is done on a copy because the second round needs the creation order.
    std::vector<const void*> unique = objects;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "two different descriptors share an object";

    // Second round: the descriptors are built anew, so a match shows that lookup goes by content
    // and not by the address of the descriptor.
    EXPECT_EQ(create(Desc()), objects[0]);
    for (size_t i = 0; i < changes.size(); ++i)
    {
        Desc d;
        changes[i](d);
        EXPECT_EQ(create(d), objects[i + 1]) << "change " << i;
    }
}
}

// A field the cache ignored would make its changed descriptor return the default's object and fail
// the uniqueness check. A new descriptor field needs a change here with a value other than its
// default, and the count that follows goes up by one.
TEST_F(GfxDeviceTest, StateObjects_OnePerDistinctDescriptor_EveryFieldTakesPart)
{
    ExpectOneObjectPerDistinctDescriptor<BlendStateDesc>([&](const BlendStateDesc& d) { return m_Device.CreateBlendState(d); },
                                                         {
                                                             [](BlendStateDesc& d) { d.srcBlend = kBlendSrcAlpha; },
                                                             [](BlendStateDesc& d) { d.dstBlend = kBlendOneMinusSrcAlpha; },
                                                             [](BlendStateDesc& d) { d.srcBlendAlpha = kBlendZero; },
                                                             [](BlendStateDesc& d) { d.dstBlendAlpha = kBlendOne; },
                                                             [](BlendStateDesc& d) { d.renderTargetWriteMask = kColorWriteR; },
                                                             [](BlendStateDesc& d) { d.alphaTest = kFuncGreater; },
                                                             [](BlendStateDesc& d) { d.alphaToMask = true; },
                                                         });
    // Seven changes plus the default make 8. The count is read after both rounds, so it also shows
    // that asking again added nothing.
    EXPECT_EQ(m_Device.GetBlendStateCount(), 8u);

    ExpectOneObjectPerDistinctDescriptor<DepthStateDesc>([&](const DepthStateDesc& d) { return m_Device.CreateDepthState(d); },
                                                         {
                                                             [](DepthStateDesc& d) { d.depthWrite = false; },
                                                             [](DepthStateDesc& d) { d.depthFunc = kFuncAlways; },
                                                         });
    EXPECT_EQ(m_Device.GetDepthStateCount(), 3u);

    ExpectOneObjectPerDistinctDescriptor<StencilStateDesc>([&](const StencilStateDesc& d) { return m_Device.CreateStencilState(d); },
                                                           {
                                                               [](StencilStateDesc& d) { d.stencilEnable = true; },
                                                               [](StencilStateDesc& d) { d.readMask = 15; },
                                                               [](StencilStateDesc& d) { d.writeMask = 7; },
                                                               [](StencilStateDesc& d) { d.stencilFuncFront = kFuncEqual; },
                                                               [](StencilStateDesc& d) { d.stencilFailOpFront = kStencilOpZero; },
                                                               [](StencilStateDesc& d) { d.depthFailOpFront = kStencilOpReplace; },
                                                               [](StencilStateDesc& d) { d.stencilPassOpFront = kStencilOpIncrSat; },
                                                               [](StencilStateDesc& d) { d.stencilFuncBack = kFuncNever; },
                                                               [](StencilStateDesc& d) { d.stencilFailOpBack = kStencilOpInvert; },
                                                               [](StencilStateDesc& d) { d.depthFailOpBack = kStencilOpIncrWrap; },
                                                               [](StencilStateDesc& d) { d.stencilPassOpBack = kStencilOpDecrWrap; },
                                                           });
    // Eleven changes plus the default. Front and back faces have separate fields, so each side is
    // changed on its own.
    EXPECT_EQ(m_Device.GetStencilStateCount(), 12u);

    ExpectOneObjectPerDistinctDescriptor<RasterStateDesc>([&](const RasterStateDesc& d) { return m_Device.CreateRasterState(d); },
                                                          {
                                                              [](RasterStateDesc& d) { d.cullMode = kCullOff; },
                                                              [](RasterStateDesc& d) { d.depthBias = -1; },
                                                              [](RasterStateDesc& d) { d.slopeScaledDepthBias = 0.5f; },
                                                          });
    EXPECT_EQ(m_Device.GetRasterStateCount(), 4u);
}

TEST_F(GfxDeviceTest, StateObjects_CarryTheirDescriptor)
{
    BlendStateDesc blend;
    blend.srcBlend = kBlendSrcAlpha;
    blend.dstBlend = kBlendOneMinusSrcAlpha;
    blend.alphaTest = kFuncGreater;
    const DeviceBlendState* state = m_Device.CreateBlendState(blend);
    // Compares the whole descriptor, so fields left at their defaults must have been carried over
    // too.
    EXPECT_TRUE(StateDescEqual(state->sourceState, blend));
    EXPECT_TRUE(state->sourceState.IsBlendingEnabled());
    // The default descriptor counts as not blending, so the result above comes from the changed
    // factors.
    EXPECT_FALSE(BlendStateDesc().IsBlendingEnabled());
}

// The order has to be strict and the same for equal contents, since the comparison works on the
// raw words of the descriptor and not on the meaning of its fields.
TEST(GfxDeviceStateOrder, BlendDescriptorsOrderByUnsignedWords)
{
    StateDescWordLess<BlendStateDesc> less;
    BlendStateDesc small, large;
    small.srcBlend = 1;
    // A signed comparison would put -1 before 1 and turn both expectations round.
    large.srcBlend = -1; // 0xFFFFFFFF as an unsigned word
    EXPECT_TRUE(less(small, large));
    EXPECT_FALSE(less(large, small));

    // An earlier word decides before a later one.
    BlendStateDesc a, b;
    // a is smaller in srcBlend (0 against 1) but larger in alphaToMask, so the result shows which
    // of the two words decides.
    a.srcBlend = 0;
    a.alphaToMask = true;
    b.srcBlend = 1;
    EXPECT_TRUE(less(a, b));
    // Nothing is less than itself; a sorted container would otherwise fail to recognise an equal
    // key.
    EXPECT_FALSE(less(a, a));
}

namespace
{
// A back-end state object with a converted value, as a back-end keeps it.
struct ConvertedBlendState : DeviceBlendState
{
    int converted = 0;
    // Counts constructions minus destructions over all instances. It returns to zero only if the
    // objects are destroyed as ConvertedBlendState and not just as their base.
    static int s_Live;
    ConvertedBlendState() { ++s_Live; }
    ~ConvertedBlendState() { --s_Live; }
};
int ConvertedBlendState::s_Live = 0;

// Shows how a back-end stores its own type in the base class cache: it overrides the create call
// and hands the cache the derived type and a conversion step.
class ConvertingDevice : public RecordingGfxDevice
{
public:
    int conversions = 0;
    DeviceBlendState* CreateBlendState(const BlendStateDesc& state) override
    {
        // The callback is for newly made objects only; a descriptor already in the cache returns
        // its object without another conversion. It reads s.sourceState, so the descriptor must be
        // stored in the object before the callback runs.
        return m_BlendStates.FindOrCreate<ConvertedBlendState>(state, [&](DeviceBlendState& s) {
            ++conversions;
            // The cast holds because the template argument above makes the cache create a
            // ConvertedBlendState. Change the two together.
            static_cast<ConvertedBlendState&>(s).converted = s.sourceState.srcBlend * 100;
        });
    }
};
}

TEST(GfxDeviceBackEndStates, DerivedObjectsAreConvertedOnceAndFreedWithTheDevice)
{
    {
        // The device lives in an inner block so that its destruction, and that of its cached
        // objects, comes before the final count.
        ConvertingDevice device;
        BlendStateDesc d;
        d.srcBlend = kBlendSrcAlpha;
        auto* first = static_cast<ConvertedBlendState*>(device.CreateBlendState(d));
        EXPECT_EQ(device.CreateBlendState(d), first);
        EXPECT_EQ(first->converted, kBlendSrcAlpha * 100);
        device.CreateBlendState(BlendStateDesc());
        // Three create calls with two distinct descriptors: the repeated one must neither convert
        // nor construct again.
        EXPECT_EQ(device.conversions, 2);
        EXPECT_EQ(ConvertedBlendState::s_Live, 2);
    }
    EXPECT_EQ(ConvertedBlendState::s_Live, 0);
}

TEST_F(GfxDeviceTest, StateSetters_SkipNullAndRedundantCalls)
{
    BlendStateDesc alphaTested;
    alphaTested.alphaTest = kFuncGreater;
    const DeviceBlendState* blendA = m_Device.CreateBlendState(alphaTested);
    const DeviceBlendState* blendB = m_Device.CreateBlendState(BlendStateDesc());

    // The first call has nothing applied before it, so the whole state goes to the back-end along
    // with the reference 0.5.
    m_Device.SetBlendState(blendA, 0.5f);
    m_Device.SetBlendState(blendA, 0.5f);  // same object and reference: nothing
    m_Device.SetBlendState(nullptr, 0.1f); // null: nothing
    m_Device.SetBlendState(blendA, 0.25f); // only the alpha test again
    m_Device.SetBlendState(blendB, 0.25f);
    m_Device.SetBlendState(blendB, 0.25f);
    // Six calls leave three records. The null call neither applied its 0.1 nor forgot blendA,
    // since the call after it sends only the alpha test with 0.25. Switching to blendB sends the
    // full state again, although the reference is still 0.25.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"SetBlendState 1 0 1 0 15 5 0 0.5", "SetAlphaTest 5 0.25",
                                                             "SetBlendState 1 0 1 0 15 0 0 0.25"}));

    m_Device.ClearCalls();
    const DeviceDepthState* depth = m_Device.CreateDepthState(DepthStateDesc());
    const DeviceRasterState* raster = m_Device.CreateRasterState(RasterStateDesc());
    const DeviceStencilState* stencil = m_Device.CreateStencilState(StencilStateDesc());
    // The second pass repeats the same objects and the same reference, so it must add no records.
    for (int i = 0; i < 2; ++i)
    {
        m_Device.SetRasterState(raster);
        m_Device.SetDepthState(depth);
        m_Device.SetStencilState(stencil, 3);
    }
    // Same object, new reference: only the reference is sent, not the twelve values of the full
    // stencil call.
    m_Device.SetStencilState(stencil, 4);
    m_Device.SetDepthState(nullptr);
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"SetRasterState 2 0 0", "SetDepthState 1 4", "SetStencilState 0 255 255 8 0 0 0 8 0 0 0 3",
                                                             "SetStencilRef 4"}));

    // InvalidateState forgets what was applied: the same objects are applied again.
    m_Device.InvalidateState();
    // Cleared after the invalidation, so the count below covers just the two setters. Clearing the
    // record does not make the device forget its state; only InvalidateState does that.
    m_Device.ClearCalls();
    m_Device.SetBlendState(blendB, 0.25f);
    m_Device.SetDepthState(depth);
    // Both objects and the reference equal what was last applied, so without the invalidation
    // there would be no calls here.
    EXPECT_EQ(m_Device.GetCalls().size(), 2u);
}

TEST(CalculateDeviceProjectionMatrix, IdentityMapsDepthToZeroOne)
{
    // The new depth row is half the third row plus half the fourth: z' = 0.5z + 0.5w. With w = 1,
    // z = -1 becomes 0 and z = 1 becomes 1.
    Matrix4x4f m = Matrix4x4f::identity;
    CalculateDeviceProjectionMatrix(m, false, false);
    // Third row (elements 2, 6, 10, 14).
    EXPECT_EQ(m.Get(2, 0), 0.0f);
    EXPECT_EQ(m.Get(2, 1), 0.0f);
    EXPECT_EQ(m.Get(2, 2), 0.5f);
    EXPECT_EQ(m.Get(2, 3), 0.5f);
    Matrix4x4f expected = Matrix4x4f::identity;
    expected.Get(2, 2) = 0.5f;
    expected.Get(2, 3) = 0.5f;
    // Compares all sixteen elements, so a change outside the depth row fails as well.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(CalculateDeviceProjectionMatrix, FlipNegatesSecondRowAndOpenGLConventionsChangeNothing)
{
    Matrix4x4f source;
    // Sixteen different values make a mixed-up row or column visible, which the identity matrix
    // could hide.
    for (int i = 0; i < 16; ++i)
        source[i] = float(i + 1);

    Matrix4x4f gl = source;
    // With the first flag set the matrix stays as it is even though the second asks for a flip.
    CalculateDeviceProjectionMatrix(gl, true, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(gl[i], source[i]);

    Matrix4x4f m = source;
    CalculateDeviceProjectionMatrix(m, false, true);
    for (int column = 0; column < 4; ++column)
    {
        EXPECT_EQ(m.Get(0, column), source.Get(0, column));
        EXPECT_EQ(m.Get(1, column), -source.Get(1, column));
        // Worked for column 0: the source holds 1, 2, 3, 4 from top to bottom, so the result is 1,
        // -2, 0.5 * 3 + 0.5 * 4 = 3.5, and 4. These halves are exact in float, so plain equality
        // is enough.
        EXPECT_EQ(m.Get(2, column), 0.5f * source.Get(2, column) + 0.5f * source.Get(3, column));
        EXPECT_EQ(m.Get(3, column), source.Get(3, column));
    }
}

TEST(DepthBitsToDepthFormat, MapsBitCounts)
{
    const struct
    {
        // The cases sit on both sides of each step: 0 or less gives 0, 1 to 16 gives 1, and 17 or
        // more gives 2. The integer limits check that extreme values don't wrap into another
        // range.
        int bits;
        int format;
    } cases[] = {{INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {16, 1}, {17, 2}, {24, 2}, {32, 2}, {INT_MAX, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(DepthBitsToDepthFormat(c.bits), c.format) << c.bits;
}

namespace
{
// One thread's share of the work. Each worker fills its own vector, so the device is the only
// object the threads have in common.
struct IDWorker
{
    GfxDevice* device;
    std::vector<int> ids;
    // Static because the thread is started with a plain function and one untyped pointer; that
    // pointer must be an IDWorker.
    static void* Run(void* self)
    {
        IDWorker& w = *static_cast<IDWorker*>(self);
        // The vector is sized beforehand and its length sets how many IDs are taken, so no
        // allocation slows the loop and the threads overlap more.
        for (size_t i = 0; i < w.ids.size(); ++i)
            w.ids[i] = w.device->CreateTextureID().m_ID;
        return nullptr;
    }
};
}

TEST_F(GfxDeviceTest, TextureIDs_AreUniqueFromOneAcrossThreads)
{
    const int kThreads = 8;
    const int kPerThread = 20000;
    // Built completely before a thread starts. The threads hold pointers to the elements, and
    // growing the vector later could move them.
    std::vector<IDWorker> workers(kThreads, IDWorker{&m_Device, std::vector<int>(kPerThread)});
    std::vector<std::unique_ptr<Thread>> threads;
    for (IDWorker& w : workers)
    {
        threads.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(threads.back()->Run(&IDWorker::Run, &w));
    }
    // All threads must have finished before their vectors are read, because nothing else
    // synchronises that access.
    for (auto& t : threads)
        t->WaitForExit();

    std::vector<int> all;
    for (const IDWorker& w : workers)
    {
        EXPECT_TRUE(std::is_sorted(w.ids.begin(), w.ids.end())); // increasing as one thread sees them
        all.insert(all.end(), w.ids.begin(), w.ids.end());
    }
    // The 8 * 20000 = 160000 sorted IDs must be exactly 1 to 160000. A duplicate or a skipped
    // number shifts what follows it, which is why the loop stops at the first mismatch.
    std::sort(all.begin(), all.end());
    for (int i = 0; i < kThreads * kPerThread; ++i)
        ASSERT_EQ(all[i], i + 1);
    // The next ID is 160001, so the counter itself has lost no increments either.
    EXPECT_EQ(m_Device.CreateTextureID().m_ID, kThreads * kPerThread + 1);
}

TEST_F(GfxDeviceTest, IsTargetSizeSupported_ComparesBothSidesWithTheMaximumRenderTextureSize)
{
    const struct
    {
        // Each side is compared by itself and the limit is inclusive: 4096 x 16 fails under 2048
        // although its area is far smaller than 2048 x 2048. Zero sizes pass.
        int maxSize, width, height;
        bool supported;
    } cases[] = {
        {128, 128, 128, true}, {128, 129, 128, false}, {128, 128, 129, false}, {2048, 4096, 16, false},
        {2048, 16, 4096, false}, {2048, 2048, 2048, true}, {2048, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        gGraphicsCaps.maxRenderTextureSize = c.maxSize;
        // The last two arguments are arbitrary values and must not influence the answer.
        EXPECT_EQ(m_Device.IsTargetSizeSupported(c.width, c.height, 99, -5), c.supported) << c.maxSize << " " << c.width << "x" << c.height;
    }
}

TEST_F(GfxDeviceTest, SetRenderTarget_PassesSurfacesAndFaceOn)
{
    int colorBytes = 0, depthBytes = 0;
    RenderSurface color = m_Device.CreateColorSurface(TextureID(5), 32, 16, kRTFormatARGB32, true, true, false, colorBytes);
    RenderSurface depth = m_Device.CreateDepthSurface(TextureID(0), 32, 16, kDepthFormat24, true, false, depthBytes);
    ASSERT_TRUE(color.IsValid() && depth.IsValid());
    m_Device.ClearCalls();

    EXPECT_TRUE(m_Device.SetRenderTarget(color, depth, 3, 12345));
    // The record shows the colour surface, the depth surface and the face. The 12345 is not part
    // of it.
    EXPECT_EQ(m_Device.LastCall(), "SetRenderTargetFace 1 2 3");
    EXPECT_EQ(m_Device.GetCurrentColorSurface(), color);
    EXPECT_EQ(m_Device.GetCurrentDepthSurface(), depth);
    // The last argument is now 0 instead of 12345 and the call still counts as unchanged, so only
    // the surfaces and the face are compared.
    EXPECT_FALSE(m_Device.SetRenderTarget(color, depth, 3, 0)); // unchanged

    // Two empty handles with face -1 select the back buffer. This also unbinds the surfaces before
    // they are destroyed below.
    EXPECT_TRUE(m_Device.SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0));
    EXPECT_EQ(m_Device.LastCall(), "SetRenderTargetFace 0 0 -1");
    m_Device.DestroySurface(color, colorBytes);
    m_Device.DestroySurface(depth, depthBytes);
}

TEST_F(GfxDeviceTest, SurfaceBytes_FollowCreationAndDestruction)
{
    // Held by reference, so the checks below read the running total and not a copy from the start.
    DeviceMemoryStatistics& stats = m_Device.GetMemoryStats();
    EXPECT_EQ(stats.renderTextureBytes, 0);

    int colorBytes = 0, depthBytes = 0;
    RenderSurface color = m_Device.CreateColorSurface(TextureID(1), 64, 32, kRTFormatARGB32, true, false, false, colorBytes);
    RenderSurface depth = m_Device.CreateDepthSurface(TextureID(0), 64, 32, kDepthFormat16, true, false, depthBytes);
    // Colour takes 4 bytes a pixel, 8192 in all, and depth takes 2, which is 4096; together the
    // total is 12288.
    EXPECT_EQ(colorBytes, 64 * 32 * 4);
    EXPECT_EQ(depthBytes, 64 * 32 * 2);
    EXPECT_EQ(stats.renderTextureBytes, colorBytes + depthBytes);

    // Destroying the current target goes back to the back buffer.
    m_Device.SetRenderTargetFace(color, depth, 0);
    // The handle is reset through the argument, and the byte count given at creation is what
    // leaves the total: 12288 - 8192 = 4096.
    m_Device.DestroySurface(color, colorBytes);
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(m_Device.GetCurrentColorSurface().IsValid());
    EXPECT_EQ(stats.renderTextureBytes, depthBytes);

    // A null handle subtracts nothing.
    RenderSurface none;
    // The 1000 is deliberately wrong for an empty handle; if it were subtracted, the total would
    // drop to 3096.
    m_Device.DestroySurface(none, 1000);
    EXPECT_EQ(stats.renderTextureBytes, depthBytes);

    m_Device.DestroySurface(depth, depthBytes);
    EXPECT_EQ(stats.renderTextureBytes, 0);
    EXPECT_EQ(m_Device.GetLiveSurfaceCount(), 0);
}

TEST(DeviceMemoryStatistics, DefaultsAndScreenMemory)
{
    DeviceMemoryStatistics stats;
    EXPECT_EQ(stats.screenWidth, 64);
    EXPECT_EQ(stats.screenHeight, 64);
    EXPECT_EQ(stats.screenAntiAliasing, 0);
    EXPECT_EQ(stats.screenBytes, 49152);
    EXPECT_EQ(stats.renderTextureBytes, 0);

    const struct
    {
        // Bytes are width * height * ((color + depth) * samples + front), with 0 samples counted
        // as 1. So 64 x 64 gives 4096 * 12 = 49152, and 640 x 480 with 4 samples gives 307200 *
        // 36. The last case needs 680 billion bytes, far more than an int holds.
        int width, height, color, depth, front, samples, bytes;
    } cases[] = {
        {64, 64, 4, 4, 4, 0, 49152},
        {640, 480, 4, 4, 4, 1, 640 * 480 * 12},
        {640, 480, 4, 4, 4, 4, 640 * 480 * (8 * 4 + 4)},
        {100000, 100000, 4, 4, 4, 8, INT_MAX}, // saturates instead of wrapping
    };
    for (const auto& c : cases)
    {
        // One object serves all cases, so each call must overwrite everything the previous one
        // stored.
        stats.ComputeScreenMemory(c.width, c.height, c.color, c.depth, c.front, c.samples);
        EXPECT_EQ(stats.screenWidth, c.width);
        EXPECT_EQ(stats.screenHeight, c.height);
        EXPECT_EQ(stats.screenAntiAliasing, c.samples);
        EXPECT_EQ(stats.screenBytes, c.bytes) << c.width << "x" << c.height << " samples " << c.samples;
    }
}

TEST(GfxDeviceBase, ConstructionDefaults)
{
    // The arguments are the renderer, then whether OpenGL texture coordinates are used, then
    // whether the half texel offset is.
    RecordingGfxDevice device(1, false, true);
    EXPECT_EQ(device.GetRenderer(), 1);
    EXPECT_TRUE(device.UsesHalfTexelOffset());
    EXPECT_FALSE(device.UsesOpenGLTextureCoords());
    EXPECT_EQ(device.GetMaxBufferedFrames(), -1);

    const BuiltinShaderParamValues& params = device.GetBuiltinParamValues();
    for (int i = 0; i < kShaderVecCount; ++i)
    {
        // The four light positions are the only vectors that don't start at zero.
        const bool isLightPosition = i >= kShaderVecLightPosition0 && i < kShaderVecLightPosition0 + 4;
        EXPECT_EQ(params.vectors[i], isLightPosition ? Vector4f(1, 0, 0, 0) : Vector4f::zero) << i;
    }
    for (int i = 0; i < kShaderMatCount; ++i)
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(params.matrices[i][e], 0.0f);

    // Compares addresses: until a table is set, every shader type refers to the device's own
    // default table.
    for (int type = 0; type < kShaderTypeCount; ++type)
        EXPECT_EQ(&device.GetBuiltinMatrixBindings(ShaderType(type)), &device.GetDefaultBuiltinMatrixBindings());
    for (const BuiltinMatrixBinding& e : device.GetDefaultBuiltinMatrixBindings().entries)
    {
        // An index of -1 marks a matrix that is bound to no GPU register.
        EXPECT_EQ(e.gpuIndex, -1);
        EXPECT_EQ(e.rows, 0);
        EXPECT_EQ(e.cols, 0);
    }

    EXPECT_FALSE(device.IsFrameStatisticsEnabled());
    EXPECT_EQ(device.GetFrameStats().drawCalls, 0);
    EXPECT_EQ(device.ReservedReturnsZero(42), 0);
    EXPECT_EQ(device.GetDefaultRenderTextureFormat(), kRTFormatARGB32);
    // The first ID is 1, so construction uses none up.
    EXPECT_EQ(device.CreateTextureID(), TextureID(1));
}

TEST(GfxDeviceBase, MaxBufferedFramesAndBindingTables)
{
    RecordingGfxDevice device;
    // Pairs of input and stored value. Negative input becomes -1, 0 to 10 is kept, and anything
    // larger is cut to 10.
    const int cases[][2] = {{-5, -1}, {-1, -1}, {0, 0}, {3, 3}, {10, 10}, {11, 10}, {INT_MAX, 10}};
    for (const auto& c : cases)
    {
        device.SetMaxBufferedFrames(c[0]);
        EXPECT_EQ(device.GetMaxBufferedFrames(), c[1]) << c[0];
    }

    BuiltinMatrixBindingTable programTable;
    programTable.Reset();
    programTable.entries[0].gpuIndex = 4;
    // The device keeps the pointer and does not copy the table, so the table must outlive its use.
    // Setting null returns that shader type to the default table without touching the others.
    device.SetBuiltinMatrixBindings(kShaderVertex, &programTable);
    EXPECT_EQ(&device.GetBuiltinMatrixBindings(kShaderVertex), &programTable);
    EXPECT_EQ(&device.GetBuiltinMatrixBindings(kShaderFragment), &device.GetDefaultBuiltinMatrixBindings());
    device.SetBuiltinMatrixBindings(kShaderVertex, nullptr);
    EXPECT_EQ(&device.GetBuiltinMatrixBindings(kShaderVertex), &device.GetDefaultBuiltinMatrixBindings());

    LogRecorder log;
    // An out-of-range type is logged once and stored nowhere, and asking for its table falls back
    // to the default one.
    device.SetBuiltinMatrixBindings(ShaderType(7), &programTable);
    EXPECT_EQ(log.Count("Invalid shader type 7"), 1);
    EXPECT_EQ(&device.GetBuiltinMatrixBindings(ShaderType(7)), &device.GetDefaultBuiltinMatrixBindings());
}

TEST(DeviceFrameStatistics, ResetFrameZeroesEveryCounter)
{
    DeviceFrameStatistics stats;
    stats.AddDrawCall(10, 30);
    stats.AddBatch(2, 100, 2, 6);
    stats.textureChanges = 5;
    // Too large for 32 bits, so the value also needs a 64-bit counter.
    stats.cameraClearTicks = 123456789012345;
    // Confirms that the comparison notices the counters; without this the final equality could
    // pass even if nothing were reset.
    EXPECT_FALSE(stats == DeviceFrameStatistics());
    stats.ResetFrame();
    EXPECT_TRUE(stats == DeviceFrameStatistics());
}

TEST(GfxDeviceGlobal, SetGetAndDestroy)
{
    // Needs a process in which no device has been set yet.
    EXPECT_FALSE(IsGfxDevicePresent());
    auto* device = new RecordingGfxDevice();
    // Ownership passes to the global here, so the test must not delete this device itself.
    SetGfxDevice(device);
    EXPECT_TRUE(IsGfxDevicePresent());
    EXPECT_EQ(&GetGfxDevice(), device);
    DestroyGfxDevice(); // deletes it (checked by the leak checker of sanitized builds)
    EXPECT_FALSE(IsGfxDevicePresent());
    DestroyGfxDevice(); // nothing left: harmless

    // A device deleted directly does not stay behind as the current one.
    device = new RecordingGfxDevice();
    SetGfxDevice(device);
    // Bypasses DestroyGfxDevice, so the destruction of the device has to clear the global pointer.
    delete device;
    EXPECT_FALSE(IsGfxDevicePresent());
}

namespace
{
// Both services below append to this one list, which makes the order between textures and shaders
// visible.
std::vector<std::string> gReloadSteps;
struct StepTextureService : TextureService
{
    void ReleaseAllRenderTextures() override { gReloadSteps.push_back("release render textures"); }
    void ReloadAllTextures() override { gReloadSteps.push_back("textures"); }
};
struct StepShaderService : ShaderService
{
    void ReloadAllShaders() override { gReloadSteps.push_back("shaders"); }
};
}

TEST(ReloadGraphicsResources, StepsRunInOrderForTheirFlags)
{
    StepTextureService textures;
    StepShaderService shaders;
    // Value-initialised, so the services this test doesn't supply are null or zero instead of
    // indeterminate.
    EngineServices services{};
    services.textures = &textures;
    services.shaders = &shaders;
    SetEngineServices(services);
    auto* device = new RecordingGfxDevice();
    SetGfxDevice(device);
    const struct
    {
        // The flags are bits: 1 goes to the back buffer and releases the render textures, 2
        // reloads shaders, 4 reloads textures. For 7 all of them run, with shaders still before
        // textures.
        int flags;
        std::vector<std::string> steps;
    } cases[] = {{0, {}},
                 {2, {"shaders"}},
                 {4, {"textures"}},
                 {6, {"shaders", "textures"}},
                 {1, {"back buffer", "release render textures"}},
                 {7, {"back buffer", "release render textures", "shaders", "textures"}}};
    for (const auto& c : cases)
    {
        gReloadSteps.clear();
        device->ClearCalls();
        ReloadGraphicsResources(c.flags);
        // The switch to the back buffer shows up in the device's record and not in a service, so
        // it is added to the front of the list by hand when it happened exactly once.
        if (device->CountCalls("SetRenderTargetFace 0 0 -1") == 1)
            gReloadSteps.insert(gReloadSteps.begin(), "back buffer");
        EXPECT_EQ(gReloadSteps, c.steps) << c.flags;
    }
    DestroyGfxDevice();
    // The registered services are locals of this test, so they must not stay registered after it
    // returns.
    ResetEngineServices();
}
