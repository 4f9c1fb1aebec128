// Network objects: one call creates a prefab's clone on every peer with the same view IDs, and
// the server buffers the call for players who join later; destruction removes it everywhere.
//
// "__RPCNetworkInstantiate" payload: 32-bit group, the prefab's GUID as four 32-bit words, 8-bit
// component index (255: the game object itself), position (3 floats), rotation (4 floats), 32-bit
// count, that many compact view IDs in hierarchy order. "__RPCNetworkDestroy": one view ID.

#include <algorithm>
#include <cstring>
#include <functional>

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/Word.h"

using namespace NetKit;

namespace
{
constexpr uint8_t kWholeGameObject = InstantiatePayload::kWholeGameObject;

// The components of the game object in list order, then each child's hierarchy in child order.
void WalkHierarchy(GameObject& gameObject, const std::function<void(Component&)>& visit)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // Empty component slots are skipped, so visitors can take a reference without testing for
        // null.
        if (Component* component = gameObject.GetComponentAtIndex(i))
            visit(*component);
    }
    Transform* transform = gameObject.GetComponent<Transform>();
    if (transform == nullptr)
        return;
    for (int i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        if (child != nullptr && child->GetGameObjectPtr() != nullptr)
            WalkHierarchy(child->GetGameObject(), visit);
    }
}

// The unsigned cast turns negative groups into large numbers, so both -1 and 32 give 0 and match
// no mask, while 31 gives the top bit. The range test also keeps the shift below the width of the
// type, beyond which it is undefined.
uint32_t GroupBit(int32_t group)
{
    return uint32_t(group) < 32 ? 1u << group : 0;
}

// Everything before the view IDs, up to their announced count. False when a field is missing or
// the count is negative.
bool ReadInstantiateHeader(BitStream& stream, InstantiatePayload& payload)
{
    // The order and widths of these fields must match WriteInstantiatePayload exactly, since
    // nothing in the stream marks where a field begins.
    BitstreamPacker packer(stream, true);
    packer.Serialize(payload.group);
    for (uint32_t& word : payload.guid.data)
    {
        int32_t value = 0;
        packer.Serialize(value);
        // The words travel as signed integers; the casts on both sides keep the bit pattern.
        word = uint32_t(value);
    }
    packer.Serialize(payload.componentIndex);
    packer.Serialize(payload.position);
    packer.Serialize(payload.rotation);
    packer.Serialize(payload.count);
    return packer.IsReadOK() && payload.count >= 0;
}

// The announced number of IDs, read one by one: the count reserves nothing. False when one is missing.
bool ReadInstantiateIDs(BitStream& stream, InstantiatePayload& payload)
{
    BitstreamPacker packer(stream, true);
    for (int32_t i = 0; i < payload.count; ++i)
    {
        NetworkViewID id;
        packer.Serialize(id);
        if (!packer.IsReadOK())
            return false;
        // IDs read before a failure stay in the payload, and ReadInstantiatedViewIDs hands them to
        // its caller along with the false result.
        payload.viewIDs.push_back(id);
    }
    return true;
}

// Reads header and IDs in one go without comparing the count to a prefab.
// CheckReceivedInstantiation calls the two halves separately to make that comparison in between.
bool ReadInstantiatePayload(BitStream& stream, InstantiatePayload& payload)
{
    return ReadInstantiateHeader(stream, payload) && ReadInstantiateIDs(stream, payload);
}

// Uses the same walk that later assigns the IDs to the clone, so the count and the assignment
// agree on which views belong to the prefab. Each view adds 1, any other component 0.
int CountViewsOf(GameObject& gameObject)
{
    int views = 0;
    WalkHierarchy(gameObject, [&](Component& component) { views += component.IsDerivedFrom(ClassID::NetworkView); });
    return views;
}
} // namespace

// Writes the fields in the order ReadInstantiateHeader and ReadInstantiateIDs expect. The values
// are copied to locals because Serialize takes something it can also write to when reading. The
// count is written as given, so the caller must have set it to the number of view IDs; otherwise
// the reader stops early or runs past the end.
void WriteInstantiatePayload(BitStream& stream, const InstantiatePayload& payload)
{
    BitstreamPacker packer(stream, false);
    int32_t group = payload.group;
    packer.Serialize(group);
    for (uint32_t word : payload.guid.data)
    {
        int32_t value = int32_t(word);
        packer.Serialize(value);
    }
    uint8_t componentIndex = payload.componentIndex;
    packer.Serialize(componentIndex);
    Vector3f position = payload.position;
    Quaternionf rotation = payload.rotation;
    packer.Serialize(position);
    packer.Serialize(rotation);
    int32_t count = payload.count;
    packer.Serialize(count);
    for (NetworkViewID id : payload.viewIDs)
        packer.Serialize(id);
}

// Reads from the start of the payload wherever the read position stands, and puts that position
// back afterwards, so a stream in use elsewhere is not disturbed. When the result is false, the
// list holds the IDs that were readable.
bool ReadInstantiatedViewIDs(BitStream& payload, std::vector<NetworkViewID>& ids)
{
    const BitSize position = payload.GetReadOffset();
    payload.ResetReadPointer();
    InstantiatePayload read;
    const bool complete = ReadInstantiatePayload(payload, read);
    payload.SetReadOffset(position);
    ids = std::move(read.viewIDs);
    return complete;
}

// Resolves the prefab to its asset GUID, allocates one view ID for each network view in its
// hierarchy, sends the call and then creates the local clone from the same payload. A prefab with
// two views thus sends a count of 2 and two IDs, in hierarchy order. Returns null, with an error
// logged, when not connected or when the object is no known prefab.
Object* NetworkManager::Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int group)
{
    if (m_PeerType == kDisconnected)
    {
        ErrorLog("Failed Network.Instantiate because we are not connected.");
        return nullptr;
    }
    GameObject* gameObject = nullptr;
    uint8_t componentIndex = kWholeGameObject;
    if (prefab.IsDerivedFrom(ClassID::GameObject))
        gameObject = static_cast<GameObject*>(&prefab);
    else if (prefab.IsDerivedFrom(ClassID::Component))
    {
        Component& component = static_cast<Component&>(prefab);
        gameObject = component.GetGameObjectPtr();
        const int index = gameObject != nullptr ? gameObject->GetComponentIndex(&component) : -1;
        // The index must fit in a byte and 255 already means the whole game object, so 254 is the
        // highest component that can be named.
        if (index < 0 || index >= kWholeGameObject)
            gameObject = nullptr;
        else
            componentIndex = uint8_t(index);
    }
    if (gameObject == nullptr)
    {
        ErrorLog(Format("The prefab '%s' reference must be a component or game object.", prefab.GetName()));
        return nullptr;
    }
    // The table is keyed by game object, which is why a component was first traced back to its
    // owner.
    auto found = m_PrefabToAsset.find(gameObject->GetInstanceID());
    if (found == m_PrefabToAsset.end())
    {
        ErrorLog(Format("The object %s must be a prefab in the project view.", gameObject->GetName()));
        return nullptr;
    }

    InstantiatePayload call;
    call.group = group;
    call.guid = found->second;
    call.componentIndex = componentIndex;
    call.position = position;
    call.rotation = rotation;
    // IDs are allocated after all the checks above, so a refused call uses none up.
    const int viewCount = CountViewsOf(*gameObject);
    for (int i = 0; i < viewCount; ++i)
        call.viewIDs.push_back(AllocateViewID());
    call.count = int32_t(call.viewIDs.size());

    BitStream payload;
    WriteInstantiatePayload(payload, call);
    // The call goes out before the local clone awakes, so whatever its scripts send while starting
    // is handed over after the call that creates the object.
    SendRPC(kNetworkInstantiateRPC, kRPCModeAll | kRPCModeBuffered, payload,
            call.viewIDs.empty() ? NetworkViewID::Unassigned() : call.viewIDs.front(), uint32_t(group));
    // The local clone is built by the reading path that received calls also use, so both sides
    // interpret the payload alike. That path reads from the current position, hence the reset.
    payload.ResetReadPointer();
    return InstantiateFromStream(payload, GetOwnAddress(), GetPeer().GetTime());
}

// Builds a clone from a payload at the stream's current position, for local and received calls
// alike. It checks that the prefab and component exist, but not who owns the view IDs or whether
// they are free; for received calls CheckReceivedInstantiation must have run first. Returns null
// when no clone could be made.
Object* NetworkManager::InstantiateFromStream(BitStream& stream, const SystemAddress& sender, TimeMs time)
{
    InstantiatePayload payload;
    if (!ReadInstantiatePayload(stream, payload))
    {
        ErrorLog(Format("Network.Instantiate from %s is incomplete", sender.ToString().c_str()));
        return nullptr;
    }
    auto found = m_AssetToPrefab.find(payload.guid);
    if (found == m_AssetToPrefab.end())
    {
        ErrorLog("Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    GameObject* prefab = found->second.Resolve();
    if (prefab == nullptr)
    {
        ErrorLog("Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    if (payload.componentIndex != kWholeGameObject)
    {
        if (payload.componentIndex >= prefab->GetComponentCount() || prefab->GetComponentAtIndex(payload.componentIndex) == nullptr)
        {
            ErrorLog("Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentAtIndex(payload.componentIndex);
    }

    ClonePairTable pairs;
    Object* clone = InstantiateObjectAt(source, payload.position, payload.rotation, pairs);
    if (clone == nullptr)
        return nullptr;
    // Cloning from a component yields the component of the clone, while the walk below needs the
    // game object that holds it.
    GameObject& cloneObject = clone->IsDerivedFrom(ClassID::GameObject) ? *static_cast<GameObject*>(clone)
                                                                        : static_cast<Component*>(clone)->GetGameObject();
    size_t next = 0;
    bool moreViews = false;
    WalkHierarchy(cloneObject, [&](Component& component) {
        if (!component.IsDerivedFrom(ClassID::NetworkView))
            return;
        NetworkView& view = static_cast<NetworkView&>(component);
        view.SetManager(this);
        // IDs are paired with views purely by walking order. With three views and two IDs, the
        // third view keeps no sent ID and sets moreViews; with two views and three IDs, next stops
        // at 2. Either case is logged, and the clone is kept.
        if (next < payload.viewIDs.size())
            view.SetViewID(payload.viewIDs[next++]);
        else
            moreViews = true;
    });
    if (moreViews || next != payload.viewIDs.size())
        ErrorLog("Network.Instantiate received non-matching number of view id's as contained in prefab");
    // Waking comes after the managers and view IDs are set, so code that runs on awakening already
    // finds the views identified.
    AwakeClonedObjects(pairs);

    if (NetworkScripts* scripts = Scripts())
    {
        NetworkMessageInfo info;
        // The time is in milliseconds and scripts get seconds: 1500 becomes 1.5.
        info.timestamp = double(time) / 1000.0;
        info.sender = GetIndexFromSystemAddress(sender);
        // The scripts are gathered by instance ID before any of them runs, because a script that
        // changes the hierarchy would upset a walk in progress.
        std::vector<InstanceID> behaviours;
        WalkHierarchy(cloneObject, [&](Component& component) {
            if (component.IsDerivedFrom(ClassID::MonoBehaviour))
                behaviours.push_back(component.GetInstanceID());
        });
        // Scripts may destroy what they are called on: each is looked up again.
        for (InstanceID id : behaviours)
        {
            if (Object* behaviour = Object::FindByInstanceID(id))
                scripts->NetworkInstantiated(static_cast<Component&>(*behaviour), info);
        }
    }
    return Object::FindByInstanceID(clone->GetInstanceID());
}

// Decides whether a received call may be carried out, without creating anything. Tests run from
// the header to the prefab, the count, the IDs, their owner and their uniqueness, and the first
// failure refuses the packet. The stream's read position has moved afterwards, so the caller must
// reset it before reading again.
bool NetworkManager::CheckReceivedInstantiation(BitStream& stream, const SystemAddress& sender, int senderIndex)
{
    // The count is checked against the prefab before any ID is read: a sender cannot make the
    // receiver read more IDs than the prefab has views.
    InstantiatePayload payload;
    if (!ReadInstantiateHeader(stream, payload))
    {
        RefusePacket(sender, payload.count < 0 ? Format("Network.Instantiate announces %d view IDs; refused", payload.count)
                                               : std::string("Network.Instantiate is incomplete"));
        return false;
    }
    auto found = m_AssetToPrefab.find(payload.guid);
    GameObject* prefab = found != m_AssetToPrefab.end() ? found->second.Resolve() : nullptr;
    if (prefab == nullptr)
    {
        RefusePacket(sender, found == m_AssetToPrefab.end()
                                 ? "Network.Instantiate on the receiving client failed because the asset couldn't be "
                                   "found in the project"
                                 : "Network.Instantiate sent component but found asset is not a prefab.");
        return false;
    }
    if (payload.componentIndex != kWholeGameObject &&
        (payload.componentIndex >= prefab->GetComponentCount() || prefab->GetComponentAtIndex(payload.componentIndex) == nullptr))
    {
        RefusePacket(sender, "Network.Instantiate component index is out of bounds.");
        return false;
    }
    const int views = CountViewsOf(*prefab);
    // Equality is required, not just an upper limit: for a prefab with two views, counts of 1 and
    // 3 are both refused. InstantiateFromStream can then give each view an ID with none left over.
    if (views != payload.count)
    {
        RefusePacket(sender, Format("Network.Instantiate received non-matching number of view id's as contained in "
                                    "prefab (%d announced, the prefab has %d); refused",
                                    payload.count, views));
        return false;
    }
    if (!ReadInstantiateIDs(stream, payload))
    {
        RefusePacket(sender, "Network.Instantiate is incomplete");
        return false;
    }
    // A client instantiates only with view IDs of its own batches.
    for (const NetworkViewID& id : payload.viewIDs)
    {
        // The ownership test applies on the server alone. A client accepts these calls just from
        // the server, which passes on objects whose IDs belong to other players.
        if (IsServer() && (id.IsSceneID() || GetOwner(id) != senderIndex))
        {
            RefusePacket(sender, Format("Network.Instantiate from player %d uses view ID '%s', which is not its own; "
                                        "refused",
                                        senderIndex, id.ToString().c_str()));
            return false;
        }
    }
    // Each object keeps IDs no view has, nor an object buffered for later players.
    for (size_t i = 0; i < payload.viewIDs.size(); ++i)
    {
        const NetworkViewID& id = payload.viewIDs[i];
        // Unassigned IDs identify no view, so repeating them does not count as a duplicate.
        if (id.IsUnassigned())
            continue;
        // The search covers the IDs before this one: in the list 5, 6, 5 the third entry finds the
        // first and the call is refused. The list is no longer than the prefab's view count, which
        // bounds the work.
        if (IsViewIDInUse(id) || std::find(payload.viewIDs.begin(), payload.viewIDs.begin() + i, id) !=
                                     payload.viewIDs.begin() + i)
        {
            RefusePacket(sender, Format("Network.Instantiate uses view ID '%s', which is in use already; refused",
                                        id.ToString().c_str()));
            return false;
        }
    }
    return true;
}

// Carries out an instantiation sent by another peer: the group and sender are checked first, then
// the whole payload, then the buffer allowance on the server. After that the clone is made and the
// call is handed on for relaying. Each stage reads the stream anew, so the read pointer is reset
// in between.
void NetworkManager::NetworkInstantiateHandler(RPCParameters* parameters)
{
    const SystemAddress sender = parameters->sender;
    BitStream stream;
    stream.SetData(parameters->input, parameters->numberOfBitsOfData);
    int32_t group = 0;
    // The group is the payload's first field, so it can be read alone before the rest is examined.
    if (!stream.Read(group))
    {
        RefusePacket(sender, "Network.Instantiate is incomplete");
        return;
    }
    // The cast catches negative groups too, as -1 becomes 4294967295. Past this point GroupBit
    // yields exactly one bit.
    if (uint32_t(group) >= 32)
    {
        RefusePacket(sender, Format("Network.Instantiate into group %d refused: groups are 0 to 31", group));
        return;
    }
    PlayerTable* record = GetPlayerEntry(sender);
    if (record == nullptr)
    {
        RefusePacket(sender, "Network.Instantiate ignored: the sender is no player");
        return;
    }
    // A closed group is a normal setting and not the sender's error, so the call is dropped with
    // an information message instead of a refusal.
    if ((record->maskReceive & GroupBit(group)) == 0)
    {
        InfoLog("Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    if (IsClient() && sender != m_ServerAddress)
    {
        RefusePacket(sender, "Network.Instantiate ignored: only the server sends them");
        return;
    }
    const int senderIndex = GetIndexFromSystemAddress(sender);
    stream.ResetReadPointer();
    if (!CheckReceivedInstantiation(stream, sender, senderIndex))
        return;
    // Asked before the clone is made, so a call the server may not keep for later players creates
    // no object here either. The size counts the RPC name plus the payload bytes.
    if (IsServer() && !MayBuffer(kNetworkInstantiateRPC, senderIndex,
                                 strlen(kNetworkInstantiateRPC) + stream.GetNumberOfBytesUsed(), sender))
        return;
    stream.ResetReadPointer();
    // A call that produced no object here is not handed on to others.
    if (InstantiateFromStream(stream, sender, parameters->remoteTimestamp) == nullptr)
        return;
    stream.ResetReadPointer();
    RelayAndBufferRPC(kNetworkInstantiateRPC, kRPCModeAll | kRPCModeBuffered, NetworkViewID::Unassigned(), uint32_t(group),
                      parameters->remoteTimestamp, sender, stream);
}

// Destroys the whole game object that carries the view, not just the view component. False means
// the view had no game object.
bool NetworkManager::DestroyViewObject(NetworkView& view)
{
    GameObject* gameObject = view.GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    ScriptDestroyObject(gameObject->GetInstanceID(), 0.0f);
    return true;
}

// Destroys the object locally, then tells the others. The server sends to its players directly; a
// client sends to the first entry of its player table alone, provided that entry's send mask
// includes the group, and NetworkDestroyHandler on the server passes it on.
void NetworkManager::DestroyNetworkObject(const NetworkViewID& viewID)
{
    if (m_DebugLevel > 0)
        LogString(Format("Destroying object with view ID '%s'", viewID.ToString().c_str()));
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        ErrorString("Couldn't destroy object because the associate network view was not found");
        return;
    }
    // The group is read before the destruction, after which the view may no longer be used.
    const uint32_t group = uint32_t(view->GetGroup());
    DestroyViewObject(*view);

    BitStream payload;
    WriteViewID(payload, viewID);
    if (IsServer())
        SendRPCToAll(kNetworkDestroyRPC, payload, nullptr, nullptr, group);
    else if (IsClient() && !m_Players.empty() && (m_Players.front().maskSend & GroupBit(int32_t(group))) != 0)
    {
        if (!SendRPCTo(kNetworkDestroyRPC, payload, m_Players.front(), nullptr))
            ErrorLog(Format("Couldn't send RPC function '%s'\n", kNetworkDestroyRPC));
    }
}

// Carries out a destruction sent by another peer and, on the server, passes it on.
void NetworkManager::NetworkDestroyHandler(RPCParameters* parameters)
{
    const SystemAddress sender = parameters->sender;
    BitStream stream;
    stream.SetData(parameters->input, parameters->numberOfBitsOfData);
    NetworkViewID viewID;
    if (!ReadViewID(stream, viewID))
    {
        RefusePacket(sender, "Network.Destroy names no view");
        return;
    }
    FullLog(Format("Network destroying view ID '%s'", viewID.ToString().c_str()));
    const int senderIndex = GetIndexFromSystemAddress(sender);
    // The server demands that the sender owns the view ID, while a client demands that the message
    // comes from the server, whoever owns the view.
    if (IsServer() ? GetOwner(viewID) != senderIndex : sender != m_ServerAddress)
    {
        RefusePacket(sender, Format("Network.Destroy of view '%s' from player %d, who does not own it; refused",
                                    viewID.ToString().c_str(), senderIndex));
        return;
    }
    // Group 0 remains in force when no active view has the ID, since there is then no view to ask.
    uint32_t group = 0;
    if (NetworkView* view = FindActiveView(viewID))
    {
        group = uint32_t(view->GetGroup());
        DestroyViewObject(*view);
    }
    else
        RefusePacket(sender, Format("Couldn't perform remote Network.Destroy because the network view '%s' could not be "
                                    "located.",
                                    viewID.ToString().c_str()));
    if (IsServer())
        SendRPCToAll(kNetworkDestroyRPC, stream, &sender, nullptr, group);
}

// Destroys the objects of the views whose IDs belong to the player, among synchronised and
// unsynchronised views alike. A client may do this for its own player number and no other; the
// server may do it for any player.
void NetworkManager::DestroyPlayerObjects(int player)
{
    if (IsClient() && player != m_PlayerID)
    {
        ErrorLog(Format("A client can only destroy his own player objects, %d is a remote player", player));
        return;
    }
    InfoLog(Format("Destroying objects belonging to player %d", player));
    int destroyed = 0;
    for (const std::vector<NetworkView*>* list : {&m_SyncViews, &m_NonSyncViews})
    {
        const std::vector<NetworkView*> views = *list;
        // IDs are collected before anything is destroyed, and kept instead of pointers, because
        // destroying one object can take further views with it. DestroyNetworkObject looks each ID
        // up afresh.
        std::vector<NetworkViewID> owned;
        for (NetworkView* view : views)
        {
            if (GetOwner(view->GetViewID()) == player)
                owned.push_back(view->GetViewID());
        }
        for (const NetworkViewID& id : owned)
        {
            DestroyNetworkObject(id);
            // This counts view IDs handled, not objects: one object with two views of the player
            // in the same list adds 2. The total serves just to tell whether anything was found.
            ++destroyed;
        }
    }
    if (destroyed == 0)
        LogString(Format("No objects for the given player ID were deleted %d", player));
}
