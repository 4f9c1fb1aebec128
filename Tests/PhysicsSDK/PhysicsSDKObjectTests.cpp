// SDK creation and parameters, descriptor validity, static actors and their shapes, poses,
// groups and pair tables, and materials.

#include <cmath>
#include <functional>

#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

// Uses no fixture, because the calls that create the SDK are themselves under test.
TEST(PhysicsSDKCreation, RefusesAnotherVersionAndInvalidDescription)
{
    RecordingOutput output;
    NxSDKCreateError error = NXCE_NO_ERROR;
    // The error comes back through the last argument, and the null result alone would not tell a
    // wrong version from a bad description.
    EXPECT_EQ(NxCreatePhysicsSDK(0x02070000, nullptr, &output, NxPhysicsSDKDesc(), &error), nullptr);
    EXPECT_EQ(error, NXCE_WRONG_VERSION);
    NxPhysicsSDKDesc desc;
    desc.hwPageSize = 1000;
    EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output, desc, &error), nullptr);
    EXPECT_EQ(error, NXCE_DESCRIPTOR_INVALID);
    // Both refusals reached the output passed in, although no SDK existed to carry it.
    EXPECT_EQ(output.count(), 2u);

    // The engine's own description words.
    desc.hwPageSize = 65536;
    desc.hwPageMaxCount = 256;
    desc.hwConvexMax = 2048;
    desc.cookerThreadMask = 0;
    desc.flags = NX_SDKF_NO_HARDWARE;
    desc.gpuHeapSize = 128;
    desc.meshCacheSize = 0xFFFFFFFF;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output, desc, &error);
    ASSERT_NE(sdk, nullptr);
    // The variable still held NXCE_DESCRIPTOR_INVALID from the call before, so this shows that
    // success overwrites it.
    EXPECT_EQ(error, NXCE_NO_ERROR);
    sdk->release();
}

TEST_F(PhysicsSDKFixture, ParametersKeepValuesAndRefuseUnknownOnes)
{
    // Values of an SDK whose parameters this test has not yet changed. The sets below return true
    // and read back exactly, without conversion.
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.025f);
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_BOUNCE_THRESHOLD), -2.0f);
    EXPECT_TRUE(sdk->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.0225f));
    EXPECT_EQ(sdk->getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.0225f);
    EXPECT_TRUE(sdk->setParameter(NX_CCD_EPSILON, 0.5f));
    EXPECT_EQ(sdk->getParameter(NX_CCD_EPSILON), 0.5f);

    // The number of parameters is one past the last of them, so it serves as the first unknown
    // index. The NaN that follows is refused for its value, and the old 0.025 stays.
    EXPECT_FALSE(sdk->setParameter(NX_PARAMS_NUM_VALUES, 1.0f));
    EXPECT_FALSE(sdk->setParameter(NX_SKIN_WIDTH, NAN));
    EXPECT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.025f);
    EXPECT_EQ(output.count(), 2u);

    // A shape's skin width of -1 follows the parameter.
    NxSphereShapeDesc sphere;
    NxShape* shape = CreateStaticShape(sphere);
    ASSERT_NE(shape, nullptr);
    // Changed after the shape was created, so the shape must look the parameter up when asked. A
    // copy taken at creation would still give 0.025.
    sdk->setParameter(NX_SKIN_WIDTH, 0.01f);
    EXPECT_EQ(shape->getSkinWidth(), 0.01f);
}

TEST(PhysicsSDKDescriptors, ValidityRules)
{
    NxMat33 scaled;
    // A 2 on the diagonal makes that row and column at least 2 long, whereas a rotation needs
    // length 1. The scaled pose case below uses it.
    scaled(0, 0) = 2;
    struct Case
    {
        const char* name;
        // A description is built and checked inside the call, so cases share no state and a new
        // one can be added without regard to order.
        std::function<bool()> valid;
        bool expected;
    };
    // Many cases sit on both sides of a limit. A box may have a 0 dimension and a capsule a 0
    // height, but a sphere radius must be above 0, with 1e-5 still accepted. Groups run from 0 to
    // 31. The direction of anisotropy must have unit length when NX_MF_ANISOTROPIC is set; without
    // the flag even a zero direction passes.
    const Case cases[] = {
        {"default box", [] { return NxBoxShapeDesc().isValid(); }, true},
        {"flat box", [] { NxBoxShapeDesc d; d.dimensions.set(1, 0, 1); return d.isValid(); }, true},
        {"negative box", [] { NxBoxShapeDesc d; d.dimensions.set(1, -1, 1); return d.isValid(); }, false},
        {"nan box", [] { NxBoxShapeDesc d; d.dimensions.set(1, NAN, 1); return d.isValid(); }, false},
        {"sphere radius 0", [] { NxSphereShapeDesc d; d.radius = 0; return d.isValid(); }, false},
        {"sphere radius 1e-5", [] { NxSphereShapeDesc d; d.radius = 0.00001f; return d.isValid(); }, true},
        {"capsule height 0", [] { NxCapsuleShapeDesc d; d.height = 0; return d.isValid(); }, true},
        {"capsule radius inf", [] { NxCapsuleShapeDesc d; d.radius = INFINITY; return d.isValid(); }, false},
        {"group 31", [] { NxSphereShapeDesc d; d.group = 31; return d.isValid(); }, true},
        {"group 32", [] { NxSphereShapeDesc d; d.group = 32; return d.isValid(); }, false},
        {"scaled pose", [scaled] { NxSphereShapeDesc d; d.localPose.M = scaled; return d.isValid(); }, false},
        {"nan position", [] { NxSphereShapeDesc d; d.localPose.t.x = NAN; return d.isValid(); }, false},
        {"no density nor mass", [] { NxSphereShapeDesc d; d.density = 0; return d.isValid(); }, false},
        {"negative skin", [] { NxSphereShapeDesc d; d.skinWidth = -0.5f; return d.isValid(); }, false},
        {"convex without mesh", [] { return NxConvexShapeDesc().isValid(); }, false},
        {"mesh without mesh", [] { return NxTriangleMeshShapeDesc().isValid(); }, false},
        {"static actor without shapes", [] { return NxActorDesc().isValid(); }, false},
        {"static actor with density 0",
         [] { NxSphereShapeDesc s; NxActorDesc d; d.shapes.pushBack(&s); return d.isValid(); }, true},
        {"actor with an invalid shape",
         [] { NxSphereShapeDesc s; s.radius = -1; NxActorDesc d; d.shapes.pushBack(&s); return d.isValid(); }, false},
        {"body with negative mass", [] { NxBodyDesc b; b.mass = -1; return b.isValid(); }, false},
        {"default material", [] { return NxMaterialDesc().isValid(); }, true},
        {"restitution 1.5", [] { NxMaterialDesc d; d.restitution = 1.5f; return d.isValid(); }, false},
        {"negative friction", [] { NxMaterialDesc d; d.staticFriction = -0.1f; return d.isValid(); }, false},
        {"combine mode 4", [] { NxMaterialDesc d; d.frictionCombineMode = NxCombineMode(4); return d.isValid(); }, false},
        {"anisotropic, unit direction",
         [] { NxMaterialDesc d; d.flags = NX_MF_ANISOTROPIC; d.dirOfAnisotropy.set(0, 0, 1); return d.isValid(); }, true},
        {"anisotropic, direction 2",
         [] { NxMaterialDesc d; d.flags = NX_MF_ANISOTROPIC; d.dirOfAnisotropy.set(0, 0, 2); return d.isValid(); }, false},
        {"zero direction, not anisotropic", [] { NxMaterialDesc d; d.dirOfAnisotropy.zero(); return d.isValid(); }, true},
        {"default scene", [] { return NxSceneDesc().isValid(); }, true},
        {"scene step 0", [] { NxSceneDesc d; d.maxTimestep = 0; return d.isValid(); }, false},
    };
    // The name is printed with a failure, since the comparison itself would show nothing but true
    // and false.
    for (const Case& c : cases)
        EXPECT_EQ(c.valid(), c.expected) << c.name;
}

TEST_F(PhysicsSDKFixture, InvalidDescriptionsCreateNothing)
{
    NxSphereShapeDesc bad;
    bad.radius = -1;
    EXPECT_EQ(CreateStatic(bad), nullptr);
    NxSphereShapeDesc good;
    NxBodyDesc body;
    // Everything else in this description is usable, so the refusal comes from the body: the check
    // reaches through the actor description to what it points at.
    body.solverIterationCount = 0;
    NxActorDesc dynamic;
    dynamic.shapes.pushBack(&good);
    dynamic.body = &body;
    dynamic.density = 1;
    EXPECT_EQ(scene->createActor(dynamic), nullptr);
    EXPECT_EQ(scene->getNbActors(), 0u);
    // One report per refused creation and no more. The extra parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(output.codes, (std::vector<NxErrorCode>{NXE_INVALID_PARAMETER, NXE_INVALID_PARAMETER}));

    NxActor* actor = CreateStatic(good);
    ASSERT_NE(actor, nullptr);
    // Adding to an existing actor goes through the same check as creating one, and a refusal
    // leaves the actor with the shape it had.
    EXPECT_EQ(actor->createShape(bad), nullptr);
    EXPECT_EQ(actor->getNbShapes(), 1u);
}

TEST_F(PhysicsSDKFixture, StaticActorHoldsShapesWithUserData)
{
    // Only its address matters: the SDK hands the pointer back unread, so a local will do as long
    // as it outlives the comparisons.
    int colliderTag = 0;
    NxBoxShapeDesc box;
    box.dimensions.set(1, 2, 3);
    box.userData = &colliderTag;
    box.group = 8;
    // The scene has no material 3 at this point. The shape keeps the index as given, and the count
    // of reports at the end shows that this is accepted silently.
    box.materialIndex = 3;
    // Added to the default flags rather than replacing them, which is why the check further down
    // masks the flag out before comparing.
    box.shapeFlags |= NX_TRIGGER_ENABLE;
    NxActorDesc desc;
    desc.shapes.pushBack(&box);
    NxActor* actor = scene->createActor(desc);
    ASSERT_NE(actor, nullptr);
    // The tag was given to the shape. The actor has a userData of its own, which stays null.
    EXPECT_EQ(actor->userData, nullptr);
    EXPECT_FALSE(actor->isDynamic());
    // Without a body the actor is static, so its shape is counted here and not among the dynamic
    // ones, trigger or not.
    EXPECT_EQ(scene->getNbStaticShapes(), 1u);
    EXPECT_EQ(scene->getNbDynamicShapes(), 0u);

    NxShape* shape = actor->getShapes()[0];
    EXPECT_EQ(shape->userData, &colliderTag);
    EXPECT_EQ(&shape->getActor(), actor);
    EXPECT_EQ(shape->getType(), NX_SHAPE_BOX);
    ASSERT_NE(shape->isBox(), nullptr);
    // The typed accessors double as type tests: they give null for a shape of another kind, so a
    // result must be checked before use.
    EXPECT_EQ(shape->isSphere(), nullptr);
    EXPECT_EQ(shape->is(NX_SHAPE_MESH), nullptr);
    EXPECT_EQ(shape->isBox()->getDimensions(), NxVec3(1, 2, 3));
    EXPECT_EQ(shape->getGroup(), 8);
    EXPECT_EQ(shape->getMaterial(), 3);
    EXPECT_EQ(shape->getFlags() & NX_TRIGGER_ENABLE, NxU32(NX_TRIGGER_ENABLE));

    NxBoxShapeDesc saved;
    shape->isBox()->saveToDesc(saved);
    EXPECT_EQ(saved.dimensions, NxVec3(1, 2, 3));
    EXPECT_EQ(saved.userData, &colliderTag);
    EXPECT_EQ(saved.group, 8);

    // A second shape on the same static actor; releasing shapes and actors.
    NxSphereShapeDesc sphere;
    NxShape* second = actor->createShape(sphere);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scene->getNbStaticShapes(), 2u);
    // The pointer to the second shape must not be used after this. The first shape stays and is
    // the one still counted.
    actor->releaseShape(*second);
    EXPECT_EQ(actor->getNbShapes(), 1u);
    // Releasing the actor takes its remaining shape with it, so the static count falls from 1 to 0
    // with no call to releaseShape.
    scene->releaseActor(*actor);
    EXPECT_EQ(scene->getNbActors(), 0u);
    EXPECT_EQ(scene->getNbStaticShapes(), 0u);
    EXPECT_EQ(output.count(), 0u);
}

TEST_F(PhysicsSDKFixture, ShapePosesFollowTheActor)
{
    NxSphereShapeDesc sphere;
    sphere.localPose.t.set(0, 1, 0);
    NxActor* actor = CreateStatic(sphere, NxVec3(10, 0, 0));
    ASSERT_NE(actor, nullptr);
    NxShape* shape = actor->getShapes()[0];
    // Actor at (10, 0, 0) plus offset (0, 1, 0). Nothing is turned yet, so an exact comparison
    // holds.
    EXPECT_EQ(shape->getGlobalPosition(), NxVec3(10, 1, 0));

    // A quarter turn about Z: the local offset (0, 1, 0) turns to (-1, 0, 0).
    NxQuat quarter;
    quarter.fromAngleAxis(90, NxVec3(0, 0, 1));
    actor->setGlobalOrientationQuat(quarter);
    const NxVec3 turned = shape->getGlobalPosition();
    // 10 - 1 = 9 in x, and y falls from 1 to 0. The tolerance is needed because the sine and
    // cosine of a quarter turn are not exact in floating point.
    EXPECT_NEAR(turned.x, 9, 1e-6);
    EXPECT_NEAR(turned.y, 0, 1e-6);

    // A global shape pose sets the local pose under the current actor pose.
    NxMat34 global;
    global.t.set(10, 5, 0);
    shape->setGlobalPose(global);
    EXPECT_NEAR(shape->getGlobalPosition().y, 5, 1e-6);
    // The shape is to stand at (10, 5, 0) under an actor at (10, 0, 0) with a quarter turn. The
    // difference (0, 5, 0) turned back by 90 degrees gives the local offset (5, 0, 0).
    EXPECT_NEAR(shape->getLocalPosition().x, 5, 1e-6);
    EXPECT_TRUE(shape->getGlobalOrientation().isRotation(1e-5f));

    // Moving the actor moves the shape's bounds (and its ray hits).
    actor->setGlobalPose(NxMat34());
    NxBounds3 bounds;
    shape->getWorldBounds(bounds);
    NxVec3 centre;
    bounds.getCenter(centre);
    EXPECT_NEAR(centre.x, 5, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);

    // Non-finite and non-rigid poses are reported and ignored.
    const NxMat34 before = shape->getLocalPose();
    NxMat34 bad;
    bad.t.x = INFINITY;
    shape->setLocalPose(bad);
    // Makes the position finite again, so that the stretched matrix set next is the sole reason
    // for the second refusal.
    bad.t.x = 0;
    bad.M(1, 1) = 3;
    shape->setGlobalPose(bad);
    actor->setGlobalPosition(NxVec3(NAN, 0, 0));
    EXPECT_EQ(shape->getLocalPose(), before);
    EXPECT_EQ(actor->getGlobalPose(), NxMat34());
    // One report each from the local pose, the global pose and the actor position, three setters
    // that have to check on their own account.
    EXPECT_EQ(output.count(), 3u);
}

TEST_F(PhysicsSDKFixture, WorldBoundsOfEachKind)
{
    NxQuat quarterX;
    quarterX.fromAngleAxis(90, NxVec3(1, 0, 0));
    NxBoxShapeDesc box;
    // Dimensions are half sizes. The quarter turn about X exchanges Y and Z, so the world extents
    // become (1, 3, 2).
    box.dimensions.set(1, 2, 3);
    box.localPose.M.fromQuat(quarterX);
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.5f;
    // The height leaves out the round ends and runs along Y: 2 / 2 + 0.5 = 1.5 for the extent in
    // y, and the radius alone in x and z.
    capsule.height = 2;
    NxSphereShapeDesc sphere;
    sphere.radius = 2;
    struct Case
    {
        NxShapeDesc* desc;
        NxVec3 extents;
    };
    const Case cases[] = {{&box, NxVec3(1, 3, 2)}, {&capsule, NxVec3(0.5f, 1.5f, 0.5f)}, {&sphere, NxVec3(2, 2, 2)}};
    for (const Case& c : cases)
    {
        // None of the descriptions has a local offset, so the bounds must be centred on the
        // actor's position whatever the kind of shape.
        NxShape* shape = CreateStaticShape(*c.desc, NxVec3(1, 2, 3));
        ASSERT_NE(shape, nullptr);
        NxBounds3 bounds;
        shape->getWorldBounds(bounds);
        NxVec3 centre, extents;
        bounds.getCenter(centre);
        bounds.getExtents(extents);
        // The distance folds three components into one tolerance, and the type printed with it
        // tells which case failed.
        EXPECT_NEAR(centre.distance(NxVec3(1, 2, 3)), 0, 1e-5) << c.desc->getType();
        EXPECT_NEAR(extents.distance(c.extents), 0, 1e-5) << c.desc->getType();
    }
}

TEST_F(PhysicsSDKFixture, DimensionSettersRefuseInvalidValues)
{
    NxCapsuleShapeDesc desc;
    NxCapsuleShape* capsule = CreateStaticShape(desc)->isCapsule();
    capsule->setRadius(0.25f);
    capsule->setHeight(1.5f);
    EXPECT_EQ(capsule->getRadius(), 0.25f);
    EXPECT_EQ(capsule->getHeight(), 1.5f);
    // A refused setter returns nothing. It shows in the value that stays and in the report, so a
    // caller has to look at one of these.
    capsule->setRadius(0);
    capsule->setHeight(-1);
    EXPECT_EQ(capsule->getRadius(), 0.25f);
    EXPECT_EQ(capsule->getHeight(), 1.5f);

    NxBoxShapeDesc boxDesc;
    NxBoxShape* box = CreateStaticShape(boxDesc)->isBox();
    // A dimension of 0 is taken, as in the description of a flat box. Only the NaN after it is
    // refused, which leaves (0, 1, 2) in place.
    box->setDimensions(NxVec3(0, 1, 2));
    box->setDimensions(NxVec3(1, NAN, 1));
    EXPECT_EQ(box->getDimensions(), NxVec3(0, 1, 2));
    // The radius of 0, the height of -1 and the NaN dimension. The flat box must not add a fourth.
    EXPECT_EQ(output.count(), 3u);
}

TEST_F(PhysicsSDKFixture, GroupTablesAreSymmetric)
{
    // Pairs i with 31 - i, so the 32 groups each turn up on both sides: (0, 31), (1, 30) and so on
    // to (31, 0). Collision is on for these until it is switched off.
    for (NxCollisionGroup i = 0; i < 32; ++i)
        EXPECT_TRUE(scene->getGroupCollisionFlag(i, 31 - i));
    scene->setGroupCollisionFlag(31, 0, false);
    EXPECT_FALSE(scene->getGroupCollisionFlag(0, 31));
    EXPECT_FALSE(scene->getGroupCollisionFlag(31, 0));
    // Switching off (31, 0) must clear that pair in both orders and leave the neighbour (31, 1)
    // alone.
    EXPECT_TRUE(scene->getGroupCollisionFlag(31, 1));
    scene->setGroupCollisionFlag(3, 3, false);
    EXPECT_FALSE(scene->getGroupCollisionFlag(3, 3));
    scene->setGroupCollisionFlag(32, 0, false);
    EXPECT_EQ(output.count(), 1u);

    // The contact-report pair table of actor groups.
    const NxU32 table[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH,
                            NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH};
    // Both orders of a pair are written, with the same value because OR does not depend on order.
    // The result therefore does not rely on the setter mirroring its entry.
    for (NxActorGroup i = 0; i < 3; ++i)
        for (NxActorGroup j = 0; j < 3; ++j)
            scene->setActorGroupPairFlags(i, j, table[i] | table[j]);
    EXPECT_EQ(scene->getActorGroupPairFlags(0, 0), 0u);
    // Start and end of touch together are 6, and touch adds 8 to make 14. Pair (2, 1) gives 14 | 6
    // = 14 and pair (0, 1) gives 0 | 6 = 6.
    EXPECT_EQ(scene->getActorGroupPairFlags(2, 1), 14u);
    EXPECT_EQ(scene->getActorGroupPairFlags(0, 1), 6u);
    // Group 7 was not written by the loop, so a pair without an entry reads as 0.
    EXPECT_EQ(scene->getActorGroupPairFlags(7, 1), 0u);

    // Shape pairs; forgotten with the shape.
    NxSphereShapeDesc sphere;
    NxShape* a = CreateStaticShape(sphere);
    NxActor* other = CreateStatic(sphere);
    NxShape* b = other->getShapes()[0];
    // Set in one order and read in the other. Setting 0 from the opposite side has to clear that
    // same entry and not make a second one.
    scene->setShapePairFlags(*a, *b, NX_IGNORE_PAIR);
    EXPECT_EQ(scene->getShapePairFlags(*b, *a), NxU32(NX_IGNORE_PAIR));
    scene->setShapePairFlags(*b, *a, 0);
    EXPECT_EQ(scene->getShapePairFlags(*a, *b), 0u);
    scene->setShapePairFlags(*a, *b, NX_IGNORE_PAIR);
    // Destroys b while its pair with a is still flagged. A shape created later may get the same
    // address, so an entry left behind could make the new pair ignored by mistake.
    scene->releaseActor(*other);
    NxShape* c = CreateStaticShape(sphere);
    EXPECT_EQ(scene->getShapePairFlags(*a, *c), 0u);

    // The shape's own group follows setGroup; 32 is refused.
    a->setGroup(12);
    // Refused, as in the description: 31 is the highest group, and the earlier 12 stays.
    a->setGroup(32);
    EXPECT_EQ(a->getGroup(), 12);
}

TEST_F(PhysicsSDKFixture, MaterialIndicesStartAtOneAndAreReused)
{
    // A new scene already holds one material, the default at index 0, which is why created ones
    // start at 1.
    EXPECT_EQ(scene->getNbMaterials(), 1u);
    NxMaterial* defaultMaterial = scene->getMaterialFromIndex(0);
    ASSERT_NE(defaultMaterial, nullptr);
    EXPECT_EQ(defaultMaterial->getMaterialIndex(), 0);

    NxMaterialDesc desc;
    NxMaterial* first = scene->createMaterial(desc);
    desc.flags = NX_MF_DISABLE_FRICTION;
    NxMaterial* second = scene->createMaterial(desc);
    NxMaterial* third = scene->createMaterial(desc);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->getMaterialIndex(), 1);
    EXPECT_EQ(second->getMaterialIndex(), 2);
    EXPECT_EQ(third->getMaterialIndex(), 3);
    EXPECT_EQ(second->getFlags(), NxU32(NX_MF_DISABLE_FRICTION));
    EXPECT_EQ(scene->getHighestMaterialIndex(), 3);

    // Leaves a hole at index 2 while 1 and 3 keep their numbers, since shapes refer to materials
    // by index. Three remain: the default, the first and the third.
    scene->releaseMaterial(*second);
    EXPECT_EQ(scene->getMaterialFromIndex(2), nullptr);
    EXPECT_EQ(scene->getNbMaterials(), 3u);
    NxMaterial* again = scene->createMaterial(NxMaterialDesc());
    // The hole is filled before the range grows. Without reuse this would be 4.
    EXPECT_EQ(again->getMaterialIndex(), 2);

    // The default material cannot be released: the call is reported and index 0 still gives the
    // same object.
    scene->releaseMaterial(*defaultMaterial);
    EXPECT_EQ(scene->getMaterialFromIndex(0), defaultMaterial);
    desc.restitution = 2;
    EXPECT_EQ(scene->createMaterial(desc), nullptr);
    // One report for releasing the default material and one for the restitution of 2.
    EXPECT_EQ(output.count(), 2u);

    // Each scene numbers its own materials.
    NxScene* otherScene = sdk->createScene(NxSceneDesc());
    // The first scene already uses 1 to 3, so a 1 here shows that the numbering is not shared. An
    // index therefore means nothing without its scene.
    EXPECT_EQ(otherScene->createMaterial(NxMaterialDesc())->getMaterialIndex(), 1);
}

TEST_F(PhysicsSDKFixture, MaterialLoadsSavesAndSets)
{
    NxSpringDesc spring;
    spring.spring = 5;
    NxMaterialDesc desc;
    desc.dynamicFriction = 0.4f;
    desc.staticFriction = 0.6f;
    desc.restitution = 1;
    desc.frictionCombineMode = NX_CM_MAX;
    desc.restitutionCombineMode = NX_CM_MULTIPLY;
    // Passed by pointer, so the spring has to live at least until the material is created;
    // saveToDesc later gives a pointer to a spring with the same value.
    desc.spring = &spring;
    NxMaterial* material = scene->createMaterial(desc);
    ASSERT_NE(material, nullptr);

    // Copy to the default material the way a default physic material is applied.
    NxMaterialDesc saved;
    material->saveToDesc(saved);
    ASSERT_NE(saved.spring, nullptr);
    EXPECT_EQ(saved.spring->spring, 5);
    // Overwrites the values of the default material in place. Its index stays 0, so shapes that
    // use that index pick up the new friction without being touched.
    scene->getMaterialFromIndex(0)->loadFromDesc(saved);
    EXPECT_EQ(scene->getMaterialFromIndex(0)->getStaticFriction(), 0.6f);
    EXPECT_EQ(scene->getMaterialFromIndex(0)->getFrictionCombineMode(), NX_CM_MAX);

    // Setters take valid values (restitution above 1 too) and refuse the others.
    material->setRestitution(1.5f);
    // This and the next two calls are refused: a negative value, a NaN and a combine mode out of
    // range. They account for the three reports counted below, and the values given at creation
    // stay.
    material->setDynamicFriction(-1);
    material->setStaticFriction(NAN);
    material->setFrictionCombineMode(NxCombineMode(9));
    material->setDirOfAnisotropy(NxVec3(0, 0, 1));
    // The flags are set as a whole, so the current ones are read and merged to keep them.
    material->setFlags(material->getFlags() | NX_MF_ANISOTROPIC);
    material->setDynamicFrictionV(0.2f);
    EXPECT_EQ(material->getRestitution(), 1.5f);
    EXPECT_EQ(material->getDynamicFriction(), 0.4f);
    EXPECT_EQ(material->getStaticFriction(), 0.6f);
    EXPECT_EQ(material->getFrictionCombineMode(), NX_CM_MAX);
    EXPECT_EQ(material->getDirOfAnisotropy(), NxVec3(0, 0, 1));
    EXPECT_EQ(material->getDynamicFrictionV(), 0.2f);
    EXPECT_EQ(output.count(), 3u);

    // An invalid description leaves the material as it was.
    NxMaterialDesc invalid;
    invalid.dynamicFriction = -3;
    material->loadFromDesc(invalid);
    EXPECT_EQ(material->getDynamicFriction(), 0.4f);
}

TEST_F(PhysicsSDKFixture, ScenesReportsAndTiming)
{
    // Does nothing on purpose: what counts is that the scene hands back the same address. As a
    // local of the test it lives through the simulated step below.
    struct NullTrigger : NxUserTriggerReport
    {
        void onTrigger(NxShape&, NxShape&, NxTriggerFlag) override {}
    } trigger;
    scene->setUserTriggerReport(&trigger);
    EXPECT_EQ(scene->getUserTriggerReport(), &trigger);
    scene->setGravity(NxVec3(0, -9.81f, 0));
    NxVec3 gravity;
    scene->getGravity(gravity);
    EXPECT_EQ(gravity, NxVec3(0, -9.81f, 0));
    scene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
    NxReal step;
    NxU32 iterations;
    NxTimeStepMethod method;
    // The three values come back through references, so the variables need no starting value.
    scene->getTiming(step, iterations, method);
    EXPECT_EQ(step, 1.0f);
    EXPECT_EQ(iterations, 8u);
    EXPECT_EQ(method, NX_TIMESTEP_VARIABLE);

    // A step of a static world changes nothing.
    NxSphereShapeDesc sphere;
    NxShape* shape = CreateStaticShape(sphere, NxVec3(0, 3, 0));
    // The step is started, the queued work is sent off, and fetchResults with true waits for the
    // end. The position may be read after that. Gravity is on, yet a shape without a body stays at
    // y = 3.
    scene->simulate(0.02f);
    scene->flushStream();
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_EQ(shape->getGlobalPosition(), NxVec3(0, 3, 0));

    EXPECT_EQ(sdk->getNbScenes(), 1u);
    NxScene* second = sdk->createScene(NxSceneDesc());
    EXPECT_EQ(sdk->getNbScenes(), 2u);
    sdk->releaseScene(*second);
    // Releasing the second scene must not shift the first, which is still found at index 0.
    EXPECT_EQ(sdk->getScene(0), scene);
    EXPECT_EQ(output.count(), 0u);
}

TEST_F(PhysicsSDKFixture, SkeletonsAreKeptWhileAShapeUsesThem)
{
    const NxVec3 points[4] = {NxVec3(0, 0, 0), NxVec3(1, 0, 0), NxVec3(0, 1, 0), NxVec3(0, 0, 1)};
    // The four faces of a tetrahedron, three indices each, so the triangle stride below is 12
    // bytes, the same as for a point of three floats.
    const NxU32 triangles[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    NxSimpleTriangleMesh mesh;
    mesh.numVertices = 4;
    mesh.numTriangles = 4;
    mesh.pointStrideBytes = 12;
    mesh.triangleStrideBytes = 12;
    mesh.points = points;
    mesh.triangles = triangles;
    NxCCDSkeleton* skeleton = sdk->createCCDSkeleton(mesh);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->getNbVertices(), 4u);
    EXPECT_EQ(skeleton->getNbTriangles(), 4u);

    NxSphereShapeDesc sphere;
    sphere.ccdSkeleton = skeleton;
    NxActor* actor = CreateStatic(sphere);
    EXPECT_EQ(actor->getShapes()[0]->getCCDSkeleton(), skeleton);
    // Refused while the sphere refers to the skeleton, which stays in the SDK's list. This is the
    // one report counted below.
    sdk->releaseCCDSkeleton(*skeleton);
    EXPECT_EQ(sdk->getNbCCDSkeletons(), 1u);
    scene->releaseActor(*actor);
    // The same call succeeds once the actor and its shape are gone, so the order of release
    // matters: users first, then the skeleton.
    sdk->releaseCCDSkeleton(*skeleton);
    EXPECT_EQ(sdk->getNbCCDSkeletons(), 0u);
    EXPECT_EQ(output.count(), 1u);

    const NxU32 outOfRange[3] = {0, 1, 4};
    // The array holds a single triangle, so the count must drop from 4 to 1 or reading would run
    // past its end. Index 4 is the first one outside the four vertices.
    mesh.numTriangles = 1;
    mesh.triangles = outOfRange;
    EXPECT_EQ(sdk->createCCDSkeleton(mesh), nullptr);
}
