#pragma once
// What a network manager reaches outside the network: the peers it runs on, the scripts it tells
// about connections and whose methods it calls, and the clock of its send rate. The engine's
// manager uses the defaults (UDP peers, every active game object, the managed runtime, the real
// time since start-up); a test gives each manager its own, so that a server and its clients run
// in one process on the in-memory network.

#include <cstdint>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/PeerFactory.h"
#include "Runtime/Network/NetworkViewID.h"

class BitstreamPacker;
class Component;
class GameObject;
class MessageIdentifier;
class NetworkView;

// What a script method learns about the network call or state update that reached it. Laid out
// as the managed record.
struct NetworkMessageInfo
{
    double timestamp = -1.0; // seconds of the sender's clock, as turned into ours
    int32_t sender = -1;     // player index, -1 when none
    NetworkViewID viewID;
};

// The connection messages ("OnServerInitialized", "OnPlayerConnected" ...).
class NetworkScriptMessages
{
public:
    virtual ~NetworkScriptMessages() = default;
    // The payload is ignored for messages without a parameter.
    virtual void Send(const MessageIdentifier& message, int payload) = 0;
};

// The script methods the network calls. The arguments of an outgoing call are opaque here: the
// scripting layer's own list (the managed argument array for the runtime).
class NetworkScripts
{
public:
    virtual ~NetworkScripts() = default;
    // Writes the arguments of the RPC for the first script of the game object that declares the
    // method, after checking them against every script that declares it. False (with the error
    // logged) when no script has it or the arguments do not match.
    virtual bool PackRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream, const void* arguments,
                         NetworkView& view) = 0;
    // Runs the RPC on every script of the game object that declares it, each reading the arguments
    // from the stream's current position. False (with the error logged) when none has it or the
    // arguments do not read.
    virtual bool InvokeRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream,
                           const NetworkMessageInfo& info, NetworkView& view) = 0;
    // What InvokeRPC would make of the RPC: no script of the game object declares it (kRPCMissing),
    // every one that does reads its arguments from the stream's current position (kRPCReadable),
    // or one does not (kRPCUnreadable). Runs and logs nothing; the read position is left anywhere.
    enum RPCCheck
    {
        kRPCMissing,
        kRPCReadable,
        kRPCUnreadable
    };
    virtual RPCCheck CheckRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream) = 0;
    // "OnSerializeNetworkView" of an observed script component, when it has one.
    virtual void SerializeState(Component& script, BitstreamPacker& packer, const NetworkMessageInfo& info) = 0;
    // "OnNetworkInstantiate" of a script component of a new network object, when it has one.
    virtual void NetworkInstantiated(Component& script, const NetworkMessageInfo& info) = 0;
};

class NetworkClock
{
public:
    virtual ~NetworkClock() = default;
    // Seconds of real time; only differences count.
    virtual double GetRealtime() = 0;
};

struct NetworkContext
{
    NetKit::PeerFactory* peers = nullptr;
    NetworkScriptMessages* messages = nullptr;
    NetworkScripts* scripts = nullptr;
    NetworkClock* clock = nullptr;
};

// The engine's context: UDP peers, every active game object, the managed runtime's scripts, the
// real time since start-up.
NetworkContext GetDefaultNetworkContext();
