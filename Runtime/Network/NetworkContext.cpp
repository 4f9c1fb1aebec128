/*
 * Supplies the engine's default implementations of script messages and clock, and bundles them
 * with the UDP peer factory and the managed scripts. The context holds plain pointers to objects
 * of static lifetime, so copies of it share the same message sender and clock, and no holder may
 * delete them.
 */
#include "Runtime/Network/NetworkContext.h"

#include <chrono>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/PackMonoRPC.h"

namespace
{
class ActiveGameObjectMessages final : public NetworkScriptMessages
{
public:
    void Send(const MessageIdentifier& message, int payload) override
    {
        SendMessageToActiveGameObjects(message, message.parameterClassID == MessageIdentifier::kIntParameter
                                                    ? MessagePayload::FromInt(payload)
                                                    : MessagePayload());
    }
};

class RealtimeClock final : public NetworkClock
{
public:
    double GetRealtime() override
    {
        if (TimeManager* time = GetTimeManagerPtr())
            return time->GetRealtimeSinceStartup();
        // Without a time manager the steady clock steps in; its start point is arbitrary, but it
        // never runs backwards.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

ActiveGameObjectMessages gMessages;
RealtimeClock gClock;
} // namespace

NetworkContext GetDefaultNetworkContext()
{
    NetworkContext context;
    context.peers = &NetKit::GetUdpPeerFactory();
    context.messages = &gMessages;
    context.scripts = &GetMonoNetworkScripts();
    context.clock = &gClock;
    return context;
}
