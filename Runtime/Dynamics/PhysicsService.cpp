/*
 * Lets other subsystems read and write a body's pose and velocities through the shared engine
 * services. Installing puts the one service object in place and remembers which it displaced;
 * removing puts that one back. A component that is not a Rigidbody is left alone in both
 * directions.
 */
#include "Runtime/Dynamics/PhysicsService.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
class RigidbodyService final : public PhysicsService
{
public:
    bool GetRigidbodyState(Component& component, RigidbodyStateValues& state) override
    {
        // On false the caller's state stays unwritten. The class check is also what makes the cast
        // below valid.
        if (!component.IsDerivedFrom(ClassID::Rigidbody))
            return false;
        const Rigidbody& body = static_cast<Rigidbody&>(component);
        state.position = body.GetPosition();
        state.rotation = body.GetRotation();
        state.velocity = body.GetVelocity();
        state.angularVelocity = body.GetAngularVelocity();
        return true;
    }
    void SetRigidbodyState(Component& component, const RigidbodyStateValues& state) override
    {
        if (!component.IsDerivedFrom(ClassID::Rigidbody))
            return;
        Rigidbody& body = static_cast<Rigidbody&>(component);
        body.SetPosition(state.position);
        body.SetRotation(state.rotation);
        body.SetVelocity(state.velocity);
        body.SetAngularVelocity(state.angularVelocity);
    }
};

RigidbodyService gPhysicsService;
PhysicsService* gReplacedPhysicsService = nullptr;
} // namespace

void InstallPhysicsService()
{
    // A second install must stop here, or the service would save itself as the one to restore.
    if (GetEngineServices().physics == &gPhysicsService)
        return;
    gReplacedPhysicsService = GetEngineServices().physics;
    EngineServices services = {};
    services.physics = &gPhysicsService;
    SetEngineServices(services);
}

void RemovePhysicsService()
{
    // If another service has since taken the place, it is left there.
    if (GetEngineServices().physics != &gPhysicsService)
        return;
    EngineServices services = {};
    services.physics = gReplacedPhysicsService;
    if (services.physics != nullptr)
        SetEngineServices(services);
    else
    {
        services.physics = &gPhysicsService;
        RemoveEngineServices(services);
    }
    gReplacedPhysicsService = nullptr;
}
