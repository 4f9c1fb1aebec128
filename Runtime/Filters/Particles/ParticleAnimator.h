/*
 * Holds the settings and the small autodestruct state of the per-step particle simulation. The
 * settings are public and read afresh in each step, so a change acts from the next one. Only the
 * autodestruct state is private, and a file stores it as a plain bool.
 */
#pragma once
// ParticleAnimator: ages, moves, grows and colours the particles of the emitter on its game
// object, once per emitter step. With autodestruct armed it destroys the game object once the
// system has run dry.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Serialize/SerializeTraits.h"

class ParticleAnimator : public Component
{
    REGISTER_DERIVED_CLASS(ParticleAnimator, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    ParticleAnimator(MemoryLabel& label, CreationMode mode);

    void Update(ParticleArray& particles, PrivateParticleInfo& info, float deltaTime);
    void UpdateParticles(ParticleArray& particles, PrivateParticleInfo& info, float deltaTime);
    bool WillAutoDestruct(const PrivateParticleInfo& info) const;

    void GetColorAnimation(ColorRGBA out[5]) const;
    void SetColorAnimation(const ColorRGBA in[5]);
    bool GetAutodestruct() const { return m_AutodestructState != 0; }
    // Switching on again while in state 2 goes back to 1, so particles have to be seen anew.
    void SetAutodestruct(bool on) { m_AutodestructState = on ? 1 : 0; }
    int GetAutodestructState() const { return m_AutodestructState; }

    Vector3f worldRotationAxis;
    Vector3f localRotationAxis;
    // Each component is the half width of a range around zero, drawn anew for each particle and
    // step.
    Vector3f rndForce;
    Vector3f force;
    // Share of the velocity kept after one second; 1 keeps all of it.
    float damping = 1.0f;
    // Growth per second as a fraction: 1 doubles the size each second, 0 leaves it.
    float sizeGrow = 0.0f;
    Color32 colorAnimation[5];
    bool doesAnimateColor = true;
    bool stopSimulation = false;

private:
    // 0 is off, 1 is armed, 2 is armed with particles seen by Update.
    int32_t m_AutodestructState = 0;
};

template<class TransferFunction>
void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(doesAnimateColor, "Does Animate Color?");
    transfer.Align();
    static const char* const kKeyNames[5] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]",
                                             "colorAnimation[3]", "colorAnimation[4]"};
    for (int i = 0; i < 5; i++)
        transfer.Transfer(colorAnimation[i], kKeyNames[i], 0x800);
    transfer.Transfer(worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(localRotationAxis, "localRotationAxis");
    transfer.Transfer(sizeGrow, "sizeGrow", 0x800);
    transfer.Transfer(rndForce, "rndForce", 0x800);
    transfer.Transfer(force, "force", 0x800);
    transfer.Transfer(damping, "damping", 0x800);
    transfer.Transfer(stopSimulation, "stopSimulation", 0x1);
    bool autodestruct = m_AutodestructState != 0;
    transfer.Transfer(autodestruct, "autodestruct");
    // Reading "on" keeps a state of 2, so reloading the settings does not forget that particles
    // were seen.
    if (transfer.IsReading())
    {
        if (!autodestruct)
            m_AutodestructState = 0;
        else if (m_AutodestructState == 0)
            m_AutodestructState = 1;
    }
}
