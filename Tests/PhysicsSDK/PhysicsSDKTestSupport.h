/*
 * Gives each physics test a new SDK and scene, plus the stream, cube mesh and recorders needed to
 * feed them and to look at what they report. The base fixture creates the SDK with its recording
 * output, then the scene, and releases the SDK in TearDown while that output still exists. The
 * world fixture builds on this with gravity, friction, contact and trigger recording, and a
 * blocking step. Its recorders keep filling across steps, so a test that wants the events of one
 * step has to clear them or remember where they ended.
 */
#pragma once
// Helpers of the physics SDK layer's tests: an SDK with a recording output stream, a memory
// stream, and a few descriptions.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysics.h"

class RecordingOutput : public NxUserOutputStream
{
public:
    // Codes and messages grow together here, but assertions add a message alone, so the two lists
    // may not line up by index once an assertion has fired.
    void reportError(NxErrorCode code, const char* message, const char*, int) override
    {
        codes.push_back(code);
        messages.push_back(message);
    }
    // Continues after the violation so that the test can go on and report it. Not part of count(),
    // which looks at error codes.
    NxAssertResponse reportAssertViolation(const char* message, const char*, int) override
    {
        messages.push_back(message);
        return NX_AR_CONTINUE;
    }
    void print(const char*) override {}
    size_t count() const { return codes.size(); }

    std::vector<NxErrorCode> codes;
    std::vector<std::string> messages;
};

// A growable byte stream; reads past the end leave the destination untouched.
class TestMemoryStream : public NxStream
{
public:
    std::vector<NxU8> bytes;
    // Mutable because the read functions are const overrides yet must advance. Storing appends at
    // the end and does not move it, so a stream can be written and then read from the start.
    mutable size_t readPosition = 0;

    // The typed reads start from 0 and ignore whether the copy happened, so a read past the end
    // returns 0.
    NxU8 readByte() const override { NxU8 v = 0; readBuffer(&v, 1); return v; }
    NxU16 readWord() const override { NxU16 v = 0; readBuffer(&v, 2); return v; }
    NxU32 readDword() const override { NxU32 v = 0; readBuffer(&v, 4); return v; }
    NxF32 readFloat() const override { NxF32 v = 0; readBuffer(&v, 4); return v; }
    NxF64 readDouble() const override { NxF64 v = 0; readBuffer(&v, 8); return v; }
    void readBuffer(void* buffer, NxU32 size) const override
    {
        // All or nothing: with 6 bytes left, a request for 8 copies none and leaves the position
        // alone, so a following read of 4 still works.
        if (readPosition + size > bytes.size())
            return;
        std::memcpy(buffer, bytes.data() + readPosition, size);
        readPosition += size;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    // Values are stored as they lie in memory, in the machine's byte order; the reads above use
    // the same layout.
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override
    {
        const NxU8* p = static_cast<const NxU8*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
};

// An SDK and one scene for each test.
class PhysicsSDKFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output);
        ASSERT_NE(sdk, nullptr);
        scene = sdk->createScene(NxSceneDesc());
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        // A failed assertion in SetUp still leads to TearDown, hence the null check. The scene is
        // not released by itself: it belongs to the SDK, and its pointer is merely cleared.
        if (sdk != nullptr)
            sdk->release();
        sdk = nullptr;
        scene = nullptr;
    }

    // A static actor at the given position holding one shape.
    NxActor* CreateStatic(NxShapeDesc& shape, const NxVec3& position = NxVec3())
    {
        NxActorDesc desc;
        desc.globalPose.t = position;
        // Stores the address, so the shape description has to live until createActor returns. With
        // no body set in the description, the actor is static.
        desc.shapes.pushBack(&shape);
        return scene->createActor(desc);
    }
    // Returns the actor's first and sole shape, or null when the scene refused the actor.
    NxShape* CreateStaticShape(NxShapeDesc& shape, const NxVec3& position = NxVec3())
    {
        NxActor* actor = CreateStatic(shape, position);
        return actor != nullptr ? actor->getShapes()[0] : nullptr;
    }

    // A member of the fixture so that it outlives the SDK, which holds its address until TearDown.
    RecordingOutput output;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};

// A unit cube (half size 0.5) around the origin: 8 points, 12 outward-wound triangles.
struct CubeMesh
{
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;

    CubeMesh()
    {
        // The bits of the index choose the corner: bit 0 is X, bit 1 is Y, bit 2 is Z. Point 5
        // (binary 101) is (0.5, -0.5, 0.5).
        for (int i = 0; i < 8; ++i)
            points.push_back(NxVec3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
        // Each face as two triangles, counter-clockwise seen from outside.
        const NxU32 faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        // Each quad a, b, c, d becomes a, b, c and a, c, d, so face n owns triangles 2n and 2n +
        // 1. The faces run -X, +X, -Y, +Y, -Z, +Z; ray tests rely on the +Z pair being 10 and 11.
        for (const auto& f : faces)
        {
            triangles.insert(triangles.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
        }
    }

    // The description points into this object's vectors, so the cube must stay alive and unchanged
    // while it is used. The same holds for ConvexDesc.
    NxTriangleMeshDesc TriangleDesc() const
    {
        NxTriangleMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(points.size());
        desc.numTriangles = static_cast<NxU32>(triangles.size() / 3);
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = sizeof(NxU32) * 3;
        desc.points = points.data();
        desc.triangles = triangles.data();
        return desc;
    }
    NxConvexMeshDesc ConvexDesc() const
    {
        NxConvexMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(points.size());
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.points = points.data();
        // No triangles are given; the cooker computes the hull from the eight points.
        desc.flags = NX_CF_COMPUTE_CONVEX;
        return desc;
    }
};

// A scene that simulates like the engine's main scene: gravity, steps of exactly the time given,
// and report objects that record what they are told.
class PhysicsSDKWorldFixture : public PhysicsSDKFixture
{
protected:
    struct Contact
    {
        NxActor* actors[2];
        NxU32 events;
        std::vector<NxContactPoint> points;
    };
    struct Trigger
    {
        NxShape* trigger;
        NxShape* other;
        NxU32 status;
    };
    struct Reports : NxUserContactReport, NxUserTriggerReport
    {
        // The points are copied, so a test can read them after the callback has returned. The
        // actors are kept as plain pointers.
        void onContactNotify(NxContactPair& pair, NxU32 events) override
        {
            contacts.push_back({{pair.actors[0], pair.actors[1]}, events,
                                std::vector<NxContactPoint>(pair.points, pair.points + pair.numPoints)});
        }
        void onTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status) override
        {
            triggers.push_back({&trigger, &other, NxU32(status)});
        }
        std::vector<Contact> contacts;
        std::vector<Trigger> triggers;
    };

    void SetUp() override
    {
        PhysicsSDKFixture::SetUp();
        scene->setGravity(NxVec3(0, -9.81f, 0));
        scene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
        NxMaterialDesc defaultMaterial;
        defaultMaterial.staticFriction = defaultMaterial.dynamicFriction = 0.6f;
        // Material 0 is the default one, used by shapes that name no other.
        scene->getMaterialFromIndex(0)->loadFromDesc(defaultMaterial);
        scene->setUserContactReport(&reports);
        scene->setUserTriggerReport(&reports);
        // Group 1 reports start and end of touch, group 2 also every touching step.
        const NxU32 flags[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH,
                                NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH};
        // A pair gets the union of both groups' flags: 0 with 0 reports nothing, 0 with 1 start
        // and end, 1 with 2 every touching step as well. Both orders of each pair are set.
        for (NxActorGroup i = 0; i < 3; ++i)
            for (NxActorGroup j = 0; j < 3; ++j)
                scene->setActorGroupPairFlags(i, j, flags[i] | flags[j]);
    }

    // Simulate, flush and fetch belong together for each step. The fetch waits for the result, so
    // poses and reports are complete on return; Step(50) advances one second.
    void Step(int count = 1, NxReal dt = 0.02f)
    {
        for (int i = 0; i < count; ++i)
        {
            scene->simulate(dt);
            scene->flushStream();
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    // A body holding one shape at the position, its mass from the given density.
    NxActor* CreateBody(NxShapeDesc& shape, const NxVec3& position, NxReal density = 1, NxU32 flags = 0)
    {
        NxBodyDesc body;
        // Added to the description's default flags, not put in their place. Angular damping is
        // removed so that spin is not slowed artificially.
        body.flags |= flags;
        body.angularDamping = 0;
        NxActorDesc desc;
        desc.globalPose.t = position;
        desc.shapes.pushBack(&shape);
        desc.body = &body;
        desc.density = density;
        return scene->createActor(desc);
    }

    // A static box of the half extents, its top face at height top.
    NxActor* CreateGround(NxReal top = 0, const NxVec3& half = NxVec3(50, 0.5f, 50))
    {
        NxBoxShapeDesc box;
        box.dimensions = half;
        // Positions are box centres, so the centre lies half a height below the surface: top 2
        // with half height 0.5 gives 1.5.
        return CreateStatic(box, NxVec3(0, top - half.y, 0));
    }

    Reports reports;
};
