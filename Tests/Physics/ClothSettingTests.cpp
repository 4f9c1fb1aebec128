// The cloth setters: their ranges, messages and replacements, and the changed flag.

#include <cmath>
#include <functional>
#include <limits>

#include "Tests/Physics/ClothTestSupport.h"

namespace
{
// Adds nothing to ClothTest; it gives the setter tests a suite name of their own.
class ClothSettingTest : public ClothTest
{
};

// These strings are compared for equality with the file and message of a log entry, so a reworded
// message in a setter has to be changed here too.
const char kClothBaseSource[] = "Runtime/Dynamics/DeformableMesh";
const char kInteractiveClothSource[] = "Runtime/Dynamics/Cloth";
const char kClothAtLeastZero[] = "value must be greater than or equal to 0";
const char kClothAboveZero[] = "value must be greater than 0";
const char kClothAtMostOne[] = "value must be smaller than or equal to 1";
const char kClothFinite[] = "value must be a finite number";
}

// Each row sets one value on a cloth whose setting was just put to 0.5, then checks the value read
// back and the error logged, if one is expected.
TEST_F(ClothSettingTest, OutOfRangeValuesAreClampedOrRefusedWithTheirMessage)
{
    // A pointer to a member of Cloth converts to a pointer to a member of InteractiveCloth, so
    // setters of both classes fit in one table.
    typedef void (InteractiveCloth::*Setter)(float);
    typedef float (InteractiveCloth::*Getter)() const;
    struct Setting
    {
        const char* name;
        Setter set;
        Getter get;
        // The file the error must name: the base source for the setters of Cloth, the other for
        // those of InteractiveCloth.
        const char* source;
    };
    const Setting bending{"bendingStiffness", &Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, kClothBaseSource};
    const Setting stretching{"stretchingStiffness", &Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, kClothBaseSource};
    const Setting damping{"damping", &Cloth::SetDamping, &Cloth::GetDamping, kClothBaseSource};
    const Setting thickness{"thickness", &Cloth::SetThickness, &Cloth::GetThickness, kClothBaseSource};
    const Setting friction{"friction", &InteractiveCloth::SetFriction, &InteractiveCloth::GetFriction, kInteractiveClothSource};
    const Setting density{"density", &InteractiveCloth::SetDensity, &InteractiveCloth::GetDensity, kInteractiveClothSource};
    const Setting pressure{"pressure", &InteractiveCloth::SetPressure, &InteractiveCloth::GetPressure, kInteractiveClothSource};
    const Setting response{"collisionResponse", &InteractiveCloth::SetCollisionResponse,
                           &InteractiveCloth::GetCollisionResponse, kInteractiveClothSource};
    const Setting tear{"tearFactor", &InteractiveCloth::SetTearFactor, &InteractiveCloth::GetTearFactor, kInteractiveClothSource};
    const Setting attachmentTear{"attachmentTearFactor", &InteractiveCloth::SetAttachmentTearFactor,
                                 &InteractiveCloth::GetAttachmentTearFactor, kInteractiveClothSource};
    const Setting attachmentResponse{"attachmentResponse", &InteractiveCloth::SetAttachmentResponse,
                                     &InteractiveCloth::GetAttachmentResponse, kInteractiveClothSource};
    // NaN compares false with every bound, and infinity is greater than 0, so range checks written
    // as rejections would let both through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        // A reference, so the settings above must outlive the table.
        const Setting& setting;
        float value;
        float stored; // the setting starts at 0.5
        const char* message;
    };
    // An inclusive bound clamps: bending -0.25 stores 0 and 1.5 stores 1. An exclusive bound has
    // no nearest legal value, so stretching 0 is refused and the 0.5 stays. Values that are not
    // finite are refused as well. Rows with a null message include legal bounds, such as bending 0
    // and stretching 1.
    const Case cases[] = {
        {bending, -0.25f, 0, kClothAtLeastZero},       {bending, 1.5f, 1, kClothAtMostOne},
        {bending, 0, 0, nullptr},                 {bending, nan, 0.5f, kClothFinite},
        {stretching, 0, 0.5f, kClothAboveZero},        {stretching, -1, 0.5f, kClothAboveZero},
        {stretching, 1.5f, 1, kClothAtMostOne},        {stretching, 1, 1, nullptr},
        {damping, -1, 0, kClothAtLeastZero},           {damping, 2, 1, kClothAtMostOne},
        {thickness, 0, 0.5f, kClothAboveZero},         {thickness, 3, 3, nullptr},
        {thickness, infinity, 0.5f, kClothFinite},     {friction, -1, 0, kClothAtLeastZero},
        {friction, 1.25f, 1, kClothAtMostOne},         {density, 0, 0.5f, kClothAboveZero},
        {density, -2, 0.5f, kClothAboveZero},          {density, 7, 7, nullptr},
        {pressure, -1, 0, kClothAtLeastZero},          {pressure, 9, 9, nullptr},
        {response, -0.5f, 0, kClothAtLeastZero},       {tear, -3, 0, kClothAtLeastZero},
        {tear, 2.5f, 2.5f, nullptr},              {attachmentTear, -1, 0, kClothAtLeastZero},
        {attachmentResponse, -1, 0, kClothAtLeastZero}, {attachmentResponse, 3, 1, kClothAtMostOne},
    };
    InteractiveCloth& cloth = MakeObject<InteractiveCloth>();
    for (const Case& c : cases)
    {
        (cloth.*c.setting.set)(0.5f);
        // Made after the reset to 0.5 and anew for each row, so the entries counted below come
        // from the one call under test.
        PhysicsLogCapture capture;
        (cloth.*c.setting.set)(c.value);
        // Exact comparison works because the expected values, such as 0.5 and 2.5, are exact in a
        // float. The NaN row expects 0.5, so NaN is not an expected value here.
        EXPECT_EQ((cloth.*c.setting.get)(), c.stored) << c.setting.name << " " << c.value;
        if (c.message == nullptr)
        {
            EXPECT_TRUE(capture.entries().empty()) << c.setting.name << " " << c.value;
            continue;
        }
        // An assertion that ends the test, since the lines below read entry 0.
        ASSERT_EQ(capture.entries().size(), 1u) << c.setting.name << " " << c.value;
        EXPECT_EQ(capture.entries()[0].message, c.message) << c.setting.name << " " << c.value;
        EXPECT_EQ(capture.entries()[0].file, c.setting.source) << c.setting.name;
        // Masked, so the entry may carry other mode bits besides the error bits.
        EXPECT_EQ(capture.entries()[0].mode & kLogModeError, uint32_t(kLogModeError)) << c.setting.name;
        EXPECT_EQ(capture.entries()[0].instanceID, cloth.GetInstanceID()) << c.setting.name;
    }
}

TEST_F(ClothSettingTest, OnlyAChangedValueMarksTheClothChanged)
{
    struct Case
    {
        const char* name;
        // The setters here take a float, a bool or a vector, so a single member pointer type would
        // not do.
        std::function<void(InteractiveCloth&)> set;
        bool changes;
    };
    // The rows expecting no change rely on the values of a new cloth: SetDamping(-1) clamps to 0,
    // which is already stored, so nothing changes. A different default would break such rows.
    const Case cases[] = {
        {"same bending", [](InteractiveCloth& c) { c.SetBendingStiffness(0); }, false},
        {"new bending", [](InteractiveCloth& c) { c.SetBendingStiffness(0.25f); }, true},
        {"same gravity", [](InteractiveCloth& c) { c.SetUseGravity(true); }, false},
        {"new self collision", [](InteractiveCloth& c) { c.SetSelfCollision(true); }, true},
        {"same acceleration", [](InteractiveCloth& c) { c.SetExternalAcceleration(Vector3f(0, 0, 0)); }, false},
        {"new random acceleration", [](InteractiveCloth& c) { c.SetRandomAcceleration(Vector3f(0, 1, 0)); }, true},
        {"refused thickness", [](InteractiveCloth& c) { c.SetThickness(-1); }, false},
        {"clamped to the stored bound", [](InteractiveCloth& c) { c.SetDamping(-1); }, false},
        {"same friction", [](InteractiveCloth& c) { c.SetFriction(0.5f); }, false},
        {"new pressure", [](InteractiveCloth& c) { c.SetPressure(2); }, true},
        {"non-finite acceleration",
         [](InteractiveCloth& c) { c.SetExternalAcceleration(Vector3f(0, std::numeric_limits<float>::quiet_NaN(), 0)); },
         false},
    };
    PhysicsLogCapture capture;
    for (const Case& c : cases)
    {
        // A new cloth for each row keeps the flag and the values set by earlier rows from carrying
        // over.
        InteractiveCloth& cloth = MakeObject<InteractiveCloth>();
        c.set(cloth);
        EXPECT_EQ(cloth.IsChanged(), c.changes) << c.name;
        // An unchanged flag alone would not show that the NaN was kept out of the field; y is the
        // component that row sets.
        EXPECT_TRUE(std::isfinite(cloth.GetExternalAcceleration().y)) << c.name;
    }
}
