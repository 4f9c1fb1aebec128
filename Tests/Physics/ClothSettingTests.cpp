// The cloth setters: their ranges, messages and replacements, and the changed flag.

#include <cmath>
#include <functional>
#include <limits>

#include "Tests/Physics/ClothTestSupport.h"

namespace
{
class ClothSettingTest : public ClothTest
{
};

const char kBaseSource[] = "Runtime/Dynamics/DeformableMesh";
const char kInteractiveSource[] = "Runtime/Dynamics/Cloth";
const char kAtLeastZero[] = "value must be greater than or equal to 0";
const char kAboveZero[] = "value must be greater than 0";
const char kAtMostOne[] = "value must be smaller than or equal to 1";
const char kFinite[] = "value must be a finite number";
}

TEST_F(ClothSettingTest, OutOfRangeValuesAreClampedOrRefusedWithTheirMessage)
{
    typedef void (InteractiveCloth::*Setter)(float);
    typedef float (InteractiveCloth::*Getter)() const;
    struct Setting
    {
        const char* name;
        Setter set;
        Getter get;
        const char* source;
    };
    const Setting bending{"bendingStiffness", &Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, kBaseSource};
    const Setting stretching{"stretchingStiffness", &Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, kBaseSource};
    const Setting damping{"damping", &Cloth::SetDamping, &Cloth::GetDamping, kBaseSource};
    const Setting thickness{"thickness", &Cloth::SetThickness, &Cloth::GetThickness, kBaseSource};
    const Setting friction{"friction", &InteractiveCloth::SetFriction, &InteractiveCloth::GetFriction, kInteractiveSource};
    const Setting density{"density", &InteractiveCloth::SetDensity, &InteractiveCloth::GetDensity, kInteractiveSource};
    const Setting pressure{"pressure", &InteractiveCloth::SetPressure, &InteractiveCloth::GetPressure, kInteractiveSource};
    const Setting response{"collisionResponse", &InteractiveCloth::SetCollisionResponse,
                           &InteractiveCloth::GetCollisionResponse, kInteractiveSource};
    const Setting tear{"tearFactor", &InteractiveCloth::SetTearFactor, &InteractiveCloth::GetTearFactor, kInteractiveSource};
    const Setting attachmentTear{"attachmentTearFactor", &InteractiveCloth::SetAttachmentTearFactor,
                                 &InteractiveCloth::GetAttachmentTearFactor, kInteractiveSource};
    const Setting attachmentResponse{"attachmentResponse", &InteractiveCloth::SetAttachmentResponse,
                                     &InteractiveCloth::GetAttachmentResponse, kInteractiveSource};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const Setting& setting;
        float value;
        float stored; // the setting starts at 0.5
        const char* message;
    };
    const Case cases[] = {
        {bending, -0.25f, 0, kAtLeastZero},       {bending, 1.5f, 1, kAtMostOne},
        {bending, 0, 0, nullptr},                 {bending, nan, 0.5f, kFinite},
        {stretching, 0, 0.5f, kAboveZero},        {stretching, -1, 0.5f, kAboveZero},
        {stretching, 1.5f, 1, kAtMostOne},        {stretching, 1, 1, nullptr},
        {damping, -1, 0, kAtLeastZero},           {damping, 2, 1, kAtMostOne},
        {thickness, 0, 0.5f, kAboveZero},         {thickness, 3, 3, nullptr},
        {thickness, infinity, 0.5f, kFinite},     {friction, -1, 0, kAtLeastZero},
        {friction, 1.25f, 1, kAtMostOne},         {density, 0, 0.5f, kAboveZero},
        {density, -2, 0.5f, kAboveZero},          {density, 7, 7, nullptr},
        {pressure, -1, 0, kAtLeastZero},          {pressure, 9, 9, nullptr},
        {response, -0.5f, 0, kAtLeastZero},       {tear, -3, 0, kAtLeastZero},
        {tear, 2.5f, 2.5f, nullptr},              {attachmentTear, -1, 0, kAtLeastZero},
        {attachmentResponse, -1, 0, kAtLeastZero}, {attachmentResponse, 3, 1, kAtMostOne},
    };
    InteractiveCloth& cloth = MakeObject<InteractiveCloth>();
    for (const Case& c : cases)
    {
        (cloth.*c.setting.set)(0.5f);
        PhysicsLogCapture capture;
        (cloth.*c.setting.set)(c.value);
        EXPECT_EQ((cloth.*c.setting.get)(), c.stored) << c.setting.name << " " << c.value;
        if (c.message == nullptr)
        {
            EXPECT_TRUE(capture.entries().empty()) << c.setting.name << " " << c.value;
            continue;
        }
        ASSERT_EQ(capture.entries().size(), 1u) << c.setting.name << " " << c.value;
        EXPECT_EQ(capture.entries()[0].message, c.message) << c.setting.name << " " << c.value;
        EXPECT_EQ(capture.entries()[0].file, c.setting.source) << c.setting.name;
        EXPECT_EQ(capture.entries()[0].mode & kLogModeError, uint32_t(kLogModeError)) << c.setting.name;
        EXPECT_EQ(capture.entries()[0].instanceID, cloth.GetInstanceID()) << c.setting.name;
    }
}

TEST_F(ClothSettingTest, OnlyAChangedValueMarksTheClothChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(InteractiveCloth&)> set;
        bool changes;
    };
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
        InteractiveCloth& cloth = MakeObject<InteractiveCloth>();
        c.set(cloth);
        EXPECT_EQ(cloth.IsChanged(), c.changes) << c.name;
        EXPECT_TRUE(std::isfinite(cloth.GetExternalAcceleration().y)) << c.name;
    }
}
