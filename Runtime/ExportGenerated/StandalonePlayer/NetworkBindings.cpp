// The networking classes of scripts: players, view IDs, pings, network views, the network manager's
// settings and operations (NAT punch-through, proxy, connection tester), the state stream of
// "OnSerializeNetworkView" and the master server. Players cross as their 32-bit index, view IDs as
// the three words of the native ID.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NetworkingBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{

// Connects the scripts' networking classes to the network manager, the network views and the
// master server interface. Calls convert their arguments, reach the native object through a helper
// that raises when it is absent, and convert the result back. Ping and BitStream objects instead
// carry a native pointer in a managed field: a ping holds a reference that must be released, while
// a stream only borrows its packer. Address settings are read, changed in one part and written
// back whole, so that IP and port can be set separately.
NetworkManager& Manager()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        RaiseKorvuException("The network manager is not loaded");
    return *manager;
}

// The words are passed in the order level prefix, ID, type, which must mirror ToScript or an ID
// would change on a round trip. The casts keep the bit pattern, so a script word of -1 becomes
// 0xFFFFFFFF here and turns back into -1 on the way out.
NetworkViewID ToEngine(const ScriptRecords::NetworkViewID* id)
{
    return NetworkViewID(uint32_t(id->a), uint32_t(id->b), uint32_t(id->c));
}

ScriptRecords::NetworkViewID ToScript(const NetworkViewID& id)
{
    return ScriptRecords::NetworkViewID{int32_t(id.GetLevelPrefix()), int32_t(id.GetID()), int32_t(id.GetType())};
}

// Gives scripts exactly 1 or 0.
ScriptingBool ToBool(bool value)
{
    return value ? 1 : 0;
}

MonoClass* CommonManagedClass(CommonClass slot)
{
    MonoManager* manager = GetMonoManagerPtr();
    // A missing manager and a class that is not registered end in the same exception, so callers
    // can use the returned class without a check.
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(slot) : nullptr;
    if (klass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    return klass;
}

// The native record in the first field (m_Ptr) of a Ping or a BitStream.
MonoClassField* RecordField(MonoObject* self)
{
    // The field is looked up on the object's own class, which lets one helper serve both Ping and
    // BitStream as long as each names its field m_Ptr.
    return MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(self), "m_Ptr");
}

void* ReadRecord(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Starting from null means that a class without the field reads as having no record, the same
    // as a cleared one.
    void* record = nullptr;
    if (MonoClassField* field = RecordField(self))
        MonoEntryPoints.mono_field_get_value(self, field, &record);
    return record;
}

void WriteRecord(MonoObject* self, void* record)
{
    // Mono copies a value-type field from the address it is given, hence the address of the local
    // and not the pointer itself. Self is not checked here, so callers must have ruled out null.
    if (MonoClassField* field = RecordField(self))
        MonoEntryPoints.mono_field_set_value(self, field, &record);
}

// The stream is only valid during the "OnSerializeNetworkView" call that made it.
BitstreamPacker& Packer(MonoObject* self)
{
    void* packer = ReadRecord(self);
    // A null wrapper has already raised in ReadRecord. This check covers a live wrapper whose
    // field is zero, which would otherwise be dereferenced.
    if (packer == nullptr)
        ThrowNullReferenceEmpty();
    return *static_cast<BitstreamPacker*>(packer);
}

// The result is dereferenced at once, so the lookup has to raise for a wrapper without a native
// view and not return null.
NetworkView& View(MonoObject* self)
{
    return *ResolveWrapperOrThrow<NetworkView>(self);
}

std::string AddressText(const NetKit::SystemAddress& address)
{
    return address.ToString(false);
}

// Text that is no dotted IPv4 address leaves the address part unset.
NetKit::SystemAddress ParseAddress(MonoString* text, uint16_t port)
{
    NetKit::SystemAddress address(0, port);
    if (!address.SetBinaryAddress(BindingStringToUtf8(text).c_str()))
        address.binaryAddress = 0;
    // The port is written again after parsing, so the result carries the caller's port whatever
    // the parse did to the address.
    address.port = port;
    return address;
}

// Raises like Manager does, so the MasterServer bindings can chain calls on the returned
// reference.
MasterServerInterface& MasterServer()
{
    MasterServerInterface* masterServer = GetMasterServerInterfacePtr();
    if (masterServer == nullptr)
        RaiseKorvuException("The master server interface is not loaded");
    return *masterServer;
}

// A field name the class does not have is skipped silently, so a renamed managed field keeps its
// default value and causes no error. What value must be depends on the field: the address of the
// data for a value type, the object itself for a reference type.
void SetManagedField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, name))
        MonoEntryPoints.mono_field_set_value(object, field, value);
}

// Builds one managed host entry by creating the strings and the address array first, then the
// object, and then filling its fields by name.
MonoObject* NewManagedHostData(MonoClass* klass, const HostData& host)
{
    MonoArray* addresses = CreateManagedStringArray(host.IP);
    MonoString* gameType = BindingNewManagedStringFromStd(host.gameType);
    MonoString* gameName = BindingNewManagedStringFromStd(host.gameName);
    MonoString* comment = BindingNewManagedStringFromStd(host.comment);
    MonoString* guid = BindingNewManagedStringFromStd(host.guid);
    // Mono allocates the object zeroed and does not run its constructor, so a field that is not
    // set below stays 0 or null.
    MonoObject* managed = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), klass);
    // Mono reads four bytes from the address it gets for an int field, so the numbers are first
    // copied into locals of exactly that width.
    int32_t nat = host.useNat, players = host.connectedPlayers, limit = host.playerLimit, port = host.port;
    // A managed bool field is one byte wide, so the flag needs a one-byte local and not an int.
    uint8_t password = host.passwordProtected ? 1 : 0;
    SetManagedField(managed, klass, "m_Nat", &nat);
    // Strings and arrays are references and are passed directly, unlike the numbers, which go by
    // address.
    SetManagedField(managed, klass, "m_GameType", gameType);
    SetManagedField(managed, klass, "m_GameName", gameName);
    SetManagedField(managed, klass, "m_ConnectedPlayers", &players);
    SetManagedField(managed, klass, "m_PlayerLimit", &limit);
    SetManagedField(managed, klass, "m_IP", addresses);
    SetManagedField(managed, klass, "m_Port", &port);
    SetManagedField(managed, klass, "m_PasswordProtected", &password);
    SetManagedField(managed, klass, "m_Comment", comment);
    SetManagedField(managed, klass, "m_GUID", guid);
    return managed;
}
} // namespace

// --- NetworkPlayer ---------------------------------------------------------------------------------

MonoString* NetworkPlayer_Internal_GetIPAddress(int32_t index)
{
    return BindingNewManagedStringFromStd(Manager().GetIPAddress(index));
}

int32_t NetworkPlayer_Internal_GetPort(int32_t index)
{
    return Manager().GetPort(index);
}

MonoString* NetworkPlayer_Internal_GetExternalIP()
{
    return BindingNewManagedStringFromStd(Manager().GetExternalIP());
}

int32_t NetworkPlayer_Internal_GetExternalPort()
{
    return Manager().GetExternalPort();
}

MonoString* NetworkPlayer_Internal_GetLocalIP()
{
    // The local address comes from a free function, so this works even when the network manager is
    // not loaded.
    return BindingNewManagedStringFromStd(GetLocalIP());
}

int32_t NetworkPlayer_Internal_GetLocalPort()
{
    return Manager().GetInternalPort();
}

// Also serves Network_Internal_GetPlayer, so both classes report the same index for the local
// player.
int32_t NetworkPlayer_Internal_GetPlayerIndex()
{
    return Manager().GetPlayerID();
}

MonoString* NetworkPlayer_Internal_GetGUID(int32_t index)
{
    return BindingNewManagedStringFromStd(Manager().GetGUID(index));
}

MonoString* NetworkPlayer_Internal_GetLocalGUID()
{
    return BindingNewManagedStringFromStd(Manager().GetLocalGUID());
}

// --- NetworkViewID ---------------------------------------------------------------------------------

ScriptRecords::NetworkViewID NetworkViewID_get_unassigned()
{
    // The unassigned ID is a constant of the native type and needs no manager.
    return ToScript(NetworkViewID::Unassigned());
}

ScriptingBool NetworkViewID_INTERNAL_CALL_Internal_IsMine(ScriptRecords::NetworkViewID* value)
{
    return ToBool(Manager().IsMine(ToEngine(value)));
}

void NetworkViewID_INTERNAL_CALL_Internal_GetOwner(ScriptRecords::NetworkViewID* value,
                                                   ScriptRecords::NetworkPlayer* player)
{
    // The owner goes back through the out parameter as a bare player index. If the manager is
    // missing, the exception leaves the player untouched.
    player->index = Manager().GetOwner(ToEngine(value));
}

MonoString* NetworkViewID_INTERNAL_CALL_Internal_GetString(ScriptRecords::NetworkViewID* value)
{
    return BindingNewManagedStringFromStd(ToEngine(value).ToString());
}

ScriptingBool NetworkViewID_INTERNAL_CALL_Internal_Compare(ScriptRecords::NetworkViewID* lhs,
                                                           ScriptRecords::NetworkViewID* rhs)
{
    // Both sides are converted so that the native equality operator decides, which keeps scripts
    // and engine agreed on when two IDs are the same.
    return ToBool(ToEngine(lhs) == ToEngine(rhs));
}

// --- Ping ------------------------------------------------------------------------------------------

void Ping__ctor(MonoObject* self, MonoString* address)
{
    // WriteRecord does not check self, so the null test has to come before anything is allocated.
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // The manager is fetched before the record is allocated; if it is missing, the exception
    // leaves no orphaned record behind.
    NetworkManager& manager = Manager();
    auto* record = new PingRecord(BindingStringToUtf8(address));
    // The wrapper gets the pointer before the ping is queued, so isDone and time can already find
    // the record once it is in progress.
    WriteRecord(self, record);
    manager.QueuePing(record);
}

// Runs on the finaliser thread too; the field is cleared first, so the reference goes back once.
void Ping_DestroyPing(MonoObject* self)
{
    // Destroying a null ping does nothing. Without this test ReadRecord would raise, which must
    // not happen on the finaliser thread.
    if (self == nullptr)
        return;
    auto* record = static_cast<PingRecord*>(ReadRecord(self));
    // A second call finds the cleared field and stops here, so an explicit destroy followed by the
    // finaliser releases only once.
    if (record == nullptr)
        return;
    WriteRecord(self, nullptr);
    // The reference is released and the record not deleted outright, because QueuePing was given
    // the same pointer.
    record->Release();
}

ScriptingBool Ping_get_isDone(MonoObject* self)
{
    auto* record = static_cast<PingRecord*>(ReadRecord(self));
    // A released ping reads as not done, so a script that waits for isDone after destroying the
    // ping would wait forever.
    return ToBool(record != nullptr && record->GetIsDone());
}

// A released ping reads as never answered.
int32_t Ping_get_time(MonoObject* self)
{
    auto* record = static_cast<PingRecord*>(ReadRecord(self));
    return record != nullptr ? record->GetTime() : -1;
}

MonoString* Ping_get_ip(MonoObject* self)
{
    auto* record = static_cast<PingRecord*>(ReadRecord(self));
    // A released ping gives an empty string here and not null.
    return BindingNewManagedStringFromStd(record != nullptr ? record->GetAddress() : std::string());
}

// --- NetworkView -----------------------------------------------------------------------------------

void NetworkView_Internal_RPC(MonoObject* self, MonoString* name, int32_t mode, MonoArray* args)
{
    // The method name is converted, while the argument array is passed on as a managed array for
    // the view to pack.
    View(self).RPCCall(BindingStringToUtf8(name), mode, args);
}

void NetworkView_Internal_RPC_Target(MonoObject* self, MonoString* name, int32_t target, MonoArray* args)
{
    // Takes a player index where the other RPC binding takes a mode; both are plain ints, so
    // swapping the two calls would still compile.
    View(self).RPCCallToPlayer(BindingStringToUtf8(name), target, args);
}

MonoObject* NetworkView_get_observed(MonoObject* self)
{
    return GetOrCreateManagedPeer(View(self).GetObserved());
}

void NetworkView_set_observed(MonoObject* self, MonoObject* value)
{
    NetworkView& view = View(self);
    // The value goes through the lookup that does not throw, unlike self, so an absent component
    // is not rejected here. The cast relies on the class ID passed to the lookup to ensure that
    // what comes back is a Component.
    view.SetObserved(static_cast<Component*>(ResolveWrapper(value, ClassID::Component)));
}

int32_t NetworkView_get_stateSynchronization(MonoObject* self)
{
    return View(self).GetStateSynchronization();
}

void NetworkView_set_stateSynchronization(MonoObject* self, int32_t value)
{
    View(self).SetStateSynchronization(value);
}

void NetworkView_Internal_GetViewID(MonoObject* self, ScriptRecords::NetworkViewID* viewID)
{
    *viewID = ToScript(View(self).GetViewID());
}

void NetworkView_INTERNAL_CALL_Internal_SetViewID(MonoObject* self, ScriptRecords::NetworkViewID* viewID)
{
    // The view receives a native copy of the ID, so later changes to the script's struct do not
    // reach it.
    View(self).SetViewID(ToEngine(viewID));
}

int32_t NetworkView_get_group(MonoObject* self)
{
    return View(self).GetGroup();
}

void NetworkView_set_group(MonoObject* self, int32_t value)
{
    View(self).SetGroup(value);
}

ScriptingBool NetworkView_SetScope(MonoObject* self, int32_t player, ScriptingBool relevancy)
{
    return ToBool(View(self).SetScope(player, relevancy != 0));
}

MonoObject* NetworkView_INTERNAL_CALL_Find(ScriptRecords::NetworkViewID* viewID)
{
    return GetOrCreateManagedPeer(Manager().FindNetworkView(ToEngine(viewID)));
}

// --- Network ---------------------------------------------------------------------------------------

int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, ScriptingBool useNat)
{
    return Manager().InitializeServer(connections, listenPort, useNat != 0);
}

int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort)
{
    // This older form has no NAT parameter and always asks for a server without it.
    return Manager().InitializeServer(connections, listenPort, false);
}

MonoString* Network_get_incomingPassword()
{
    return BindingNewManagedStringFromStd(Manager().GetIncomingPassword());
}

void Network_set_incomingPassword(MonoString* value)
{
    Manager().SetIncomingPassword(BindingStringToUtf8(value));
}

int32_t Network_get_logLevel()
{
    return Manager().GetDebugLevel();
}

void Network_set_logLevel(int32_t value)
{
    Manager().SetDebugLevel(value);
}

void Network_InitializeSecurity()
{
    Manager().InitializeSecurity();
}

int32_t Network_Internal_ConnectToSingleIP(MonoString* IP, int32_t remotePort, int32_t localPort, MonoString* password)
{
    return Manager().Connect(BindingStringToUtf8(IP), remotePort, localPort, BindingStringToUtf8(password));
}

int32_t Network_Internal_ConnectToGuid(MonoString* guid, MonoString* password)
{
    // Scripts cannot supply the middle argument of a connection by GUID; it is fixed at 0.
    return Manager().ConnectToGuid(BindingStringToUtf8(guid), 0, BindingStringToUtf8(password));
}

int32_t Network_Internal_ConnectToIPs(MonoArray* IPs, int32_t remotePort, int32_t localPort, MonoString* password)
{
    std::vector<std::string> hosts;
    const uintptr_t count = MonoArrayLength(IPs);
    // The element pointer is fetched only when there are elements, and the loop does not run for
    // an empty array.
    MonoString** texts = count > 0 ? static_cast<MonoString**>(MonoArrayData(IPs)) : nullptr;
    // Hosts are added in the order the script listed them, one per array element, so two entries
    // give a vector of two.
    for (uintptr_t i = 0; i < count; ++i)
        hosts.push_back(BindingStringToUtf8(texts[i]));
    return Manager().ConnectToAddresses(hosts, remotePort, localPort, BindingStringToUtf8(password));
}

void Network_Disconnect(int32_t timeout)
{
    Manager().Disconnect(timeout, true);
}

void Network_CloseConnection(int32_t target, ScriptingBool sendDisconnectionNotification)
{
    Manager().CloseConnection(target, sendDisconnectionNotification != 0);
}

MonoArray* Network_get_connections()
{
    // The indices are handed over as raw memory and become the array's NetworkPlayer elements,
    // which holds only while that struct is a single 32-bit index. Players 1, 2 and 5 give a
    // 12-byte buffer that is read as three structs. The vector is a named local so that the buffer
    // outlives the call.
    const std::vector<int> players = Manager().GetConnectedPlayers();
    return CreateMonoArrayFromBuffer(players.data(), players.size(), CommonManagedClass(kCommonClass_NetworkPlayer));
}

int32_t Network_Internal_GetPlayer()
{
    return NetworkPlayer_Internal_GetPlayerIndex();
}

void Network_Internal_AllocateViewID(ScriptRecords::NetworkViewID* viewID)
{
    *viewID = ToScript(Manager().AllocateViewID());
}

MonoObject* Network_INTERNAL_CALL_Instantiate(MonoObject* prefab, Vector3f* position, Quaternionf* rotation,
                                              int32_t group)
{
    // The prefab may be any engine object, but it has to resolve, since it is dereferenced on the
    // next line.
    Object* original = ResolveWrapperOrThrow(prefab, ClassID::Object);
    return GetOrCreateManagedPeer(Manager().Instantiate(*original, *position, *rotation, group));
}

void Network_INTERNAL_CALL_Destroy(ScriptRecords::NetworkViewID* viewID)
{
    Manager().DestroyNetworkObject(ToEngine(viewID));
}

void Network_DestroyPlayerObjects(int32_t playerID)
{
    Manager().DestroyPlayerObjects(playerID);
}

void Network_INTERNAL_CALL_Internal_RemoveRPCs(int32_t playerIndex, ScriptRecords::NetworkViewID* viewID,
                                               uint32_t channelMask)
{
    // The three arguments together select the buffered calls: a player index, a view ID and a mask
    // of channels.
    Manager().RemoveRPCs(playerIndex, ToEngine(viewID), channelMask);
}

ScriptingBool Network_get_isClient()
{
    return ToBool(Manager().IsClient());
}

ScriptingBool Network_get_isServer()
{
    return ToBool(Manager().IsServer());
}

int32_t Network_get_peerType()
{
    return Manager().GetPeerType();
}

void Network_SetLevelPrefix(int32_t prefix)
{
    Manager().SetLevelPrefix(prefix);
}

int32_t Network_GetLastPing(int32_t player)
{
    return Manager().GetLastPing(player);
}

int32_t Network_GetAveragePing(int32_t player)
{
    return Network_GetLastPing(player);
}

float Network_get_sendRate()
{
    return Manager().GetSendRate();
}

void Network_set_sendRate(float value)
{
    Manager().SetSendRate(value);
}

ScriptingBool Network_get_isMessageQueueRunning()
{
    return ToBool(Manager().GetMessageQueueRunning());
}

void Network_set_isMessageQueueRunning(ScriptingBool value)
{
    Manager().SetMessageQueueRunning(value != 0);
}

void Network_SetReceivingEnabled(int32_t player, int32_t group, ScriptingBool enabled)
{
    Manager().SetReceivingEnabled(player, group, enabled != 0);
}

void Network_Internal_SetSendingGlobal(int32_t group, ScriptingBool enabled)
{
    // The number of arguments picks the overload: without a player the setting applies to the
    // group as a whole, and with one it applies to that player only.
    Manager().SetSendingEnabled(group, enabled != 0);
}

void Network_Internal_SetSendingSpecific(int32_t player, int32_t group, ScriptingBool enabled)
{
    Manager().SetSendingEnabled(player, group, enabled != 0);
}

void Network_Internal_GetTime(double* t)
{
    *t = Manager().GetTime();
}

int32_t Network_get_minimumAllocatableViewIDs()
{
    return Manager().GetMinimumAllocatableViewIDs();
}

void Network_set_minimumAllocatableViewIDs(int32_t value)
{
    Manager().SetMinimumAllocatableViewIDs(value);
}

ScriptingBool Network_get_useNat()
{
    return ToBool(Manager().GetUseNat());
}

void Network_set_useNat(ScriptingBool value)
{
    Manager().SetUseNat(value != 0);
}

MonoString* Network_get_natFacilitatorIP()
{
    return BindingNewManagedStringFromStd(AddressText(Manager().GetFacilitatorAddress(true)));
}

void Network_set_natFacilitatorIP(MonoString* value)
{
    NetworkManager& manager = Manager();
    // Only the IP changes, because the port is taken from the current setting. Text that does not
    // parse therefore clears the IP but keeps the port. The setters read the address with false
    // where the getters pass true, so the two reads are not interchangeable.
    manager.SetFacilitatorAddressRaw(ParseAddress(value, manager.GetFacilitatorAddress(false).port));
}

int32_t Network_get_natFacilitatorPort()
{
    return Manager().GetFacilitatorAddress(true).port;
}

void Network_set_natFacilitatorPort(int32_t value)
{
    NetworkManager& manager = Manager();
    NetKit::SystemAddress address = manager.GetFacilitatorAddress(false);
    // Only the low 16 bits are kept, so 65536 would be stored as port 0.
    address.port = uint16_t(value);
    manager.SetFacilitatorAddressRaw(address);
}

int32_t Network_TestConnection(ScriptingBool forceTest)
{
    // Scripts choose here whether the test is forced; the NAT variant below always forces it and
    // sets the first flag.
    return Manager().TestConnection(false, forceTest != 0);
}

int32_t Network_TestConnectionNAT()
{
    return Manager().TestConnection(true, true);
}

MonoString* Network_get_connectionTesterIP()
{
    return BindingNewManagedStringFromStd(AddressText(Manager().GetConnectionTesterAddress()));
}

void Network_set_connectionTesterIP(MonoString* value)
{
    NetworkManager& manager = Manager();
    // The current port is carried over, so setting the IP and the port in either order gives the
    // same address.
    manager.SetConnectionTesterAddress(ParseAddress(value, manager.GetConnectionTesterAddress().port));
}

int32_t Network_get_connectionTesterPort()
{
    return Manager().GetConnectionTesterAddress().port;
}

void Network_set_connectionTesterPort(int32_t value)
{
    NetworkManager& manager = Manager();
    // Works on a copy of the address; nothing changes until the whole address is set again below.
    NetKit::SystemAddress address = manager.GetConnectionTesterAddress();
    address.port = uint16_t(value);
    manager.SetConnectionTesterAddress(address);
}

ScriptingBool Network_HavePublicAddress()
{
    // Asks a free function, so no network manager is needed.
    return ToBool(HavePublicAddress());
}

int32_t Network_get_maxConnections()
{
    return Manager().GetMaxConnections();
}

void Network_set_maxConnections(int32_t value)
{
    Manager().SetMaxConnections(value);
}

MonoString* Network_get_proxyIP()
{
    return BindingNewManagedStringFromStd(AddressText(Manager().GetProxyAddress()));
}

void Network_set_proxyIP(MonoString* value)
{
    NetworkManager& manager = Manager();
    // Uses the same scheme as the connection tester: a new IP with the old port, and a zero IP
    // when the text does not parse.
    manager.SetProxyAddress(ParseAddress(value, manager.GetProxyAddress().port));
}

int32_t Network_get_proxyPort()
{
    return Manager().GetProxyAddress().port;
}

void Network_set_proxyPort(int32_t value)
{
    NetworkManager& manager = Manager();
    // The IP in this copy is kept, so changing the port does not disturb the proxy host.
    NetKit::SystemAddress address = manager.GetProxyAddress();
    address.port = uint16_t(value);
    manager.SetProxyAddress(address);
}

ScriptingBool Network_get_useProxy()
{
    return ToBool(Manager().GetUseProxy());
}

void Network_set_useProxy(ScriptingBool value)
{
    Manager().SetUseProxy(value != 0);
}

MonoString* Network_get_proxyPassword()
{
    return BindingNewManagedStringFromStd(Manager().GetProxyPassword());
}

void Network_set_proxyPassword(MonoString* value)
{
    Manager().SetProxyPassword(BindingStringToUtf8(value));
}

// --- BitStream -------------------------------------------------------------------------------------

// A managed bool by reference is one byte.
void BitStream_Serializeb(MonoObject* self, ScriptingBool* value)
{
    BitstreamPacker& packer = Packer(self);
    // Only one byte is read and written whatever the width of ScriptingBool, because a wider store
    // would overwrite memory next to the script's variable.
    uint8_t* byte = reinterpret_cast<uint8_t*>(value);
    // A real bool is passed by reference, so the same call sends the flag when writing and
    // replaces it when reading. The result is stored in both cases, which turns a byte of 2 into
    // 1.
    bool flag = *byte != 0;
    packer.Serialize(flag);
    *byte = flag ? 1 : 0;
}

void BitStream_Serializec(MonoObject* self, uint16_t* value)
{
    BitstreamPacker& packer = Packer(self);
    // A managed char has 16 bits but only the low byte travels, so 0x0141 is sent as 0x41.
    uint8_t byte = uint8_t(*value);
    packer.Serialize(byte);
    // The script's char is replaced only when reading. Storing the byte while writing would cut
    // off the upper half of the sender's own variable.
    if (packer.IsReading())
        *value = byte;
}

void BitStream_Serializes(MonoObject* self, int16_t* value)
{
    // The type behind the pointer picks the Serialize overload, so this pointer type has to stay
    // in step with the managed parameter.
    Packer(self).Serialize(*value);
}

void BitStream_Serializei(MonoObject* self, int32_t* value)
{
    Packer(self).Serialize(*value);
}

void BitStream_Serializef(MonoObject* self, float* value, float maximumDelta)
{
    // The variable is passed by reference, so one call serves both directions, with maximumDelta
    // handed to the packer unchanged.
    Packer(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializeq(MonoObject* self, Quaternionf* value, float maximumDelta)
{
    Packer(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializev(MonoObject* self, Vector3f* value, float maximumDelta)
{
    Packer(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializen(MonoObject* self, ScriptRecords::NetworkViewID* viewID)
{
    BitstreamPacker& packer = Packer(self);
    // The ID passes through a native copy, since the packer works on the engine type. The copy is
    // converted back afterwards, which when writing returns the words the script passed in.
    NetworkViewID id = ToEngine(viewID);
    packer.Serialize(id);
    *viewID = ToScript(id);
}

ScriptingBool BitStream_get_isReading(MonoObject* self)
{
    return ToBool(Packer(self).IsReading());
}

ScriptingBool BitStream_get_isWriting(MonoObject* self)
{
    return ToBool(Packer(self).IsWriting());
}

void BitStream_Serialize(MonoObject* self, MonoString** value)
{
    BitstreamPacker& packer = Packer(self);
    // When reading, the incoming string is ignored and the text starts empty, so the script's
    // variable need not hold anything yet.
    std::string text = packer.IsReading() ? std::string() : BindingStringToUtf8(*value);
    packer.Serialize(text);
    // A new managed string is created only when reading; a writer keeps its own reference.
    if (packer.IsReading())
        *value = BindingNewManagedStringFromStd(text);
}

// --- MasterServer ----------------------------------------------------------------------------------

MonoString* MasterServer_get_ipAddress()
{
    return BindingNewManagedStringFromStd(AddressText(MasterServer().GetAddress()));
}

void MasterServer_set_ipAddress(MonoString* value)
{
    // The text goes to the interface as it is, without the ParseAddress step that the network
    // manager's addresses take.
    MasterServer().SetAddressText(BindingStringToUtf8(value));
}

int32_t MasterServer_get_port()
{
    return MasterServer().GetAddress().port;
}

void MasterServer_set_port(int32_t value)
{
    MasterServer().SetPort(value);
}

void MasterServer_RequestHostList(MonoString* gameTypeName)
{
    // Returns nothing to the script; hosts are picked up separately through
    // MasterServer_PollHostList, which reads the list the interface holds at that moment.
    MasterServer().QueryHostList(BindingStringToUtf8(gameTypeName));
}

MonoArray* MasterServer_PollHostList()
{
    // The list is held in a local copy, so its size and entries stay fixed while the managed
    // objects are created.
    const std::vector<HostData> hosts = MasterServer().GetHostList();
    MonoClass* klass = CommonManagedClass(kCommonClass_HostData);
    // The array is sized from that copy, so an empty list gives an array of length 0 and not null.
    MonoArray* array = NewManagedArray(klass, hosts.size());
    // Each poll creates fresh managed entries in list order, so scripts should not expect the same
    // objects from two polls.
    for (size_t i = 0; i < hosts.size(); ++i)
        SetManagedArrayElement(array, i, NewManagedHostData(klass, hosts[i]));
    return array;
}

void MasterServer_RegisterHost(MonoString* gameTypeName, MonoString* gameName, MonoString* comment)
{
    // All three texts are converted to native strings for the call, so the interface never sees a
    // managed reference.
    MasterServer().RegisterHost(BindingStringToUtf8(gameTypeName), BindingStringToUtf8(gameName),
                                BindingStringToUtf8(comment));
}

void MasterServer_UnregisterHost()
{
    MasterServer().UnregisterHost();
}

void MasterServer_ClearHostList()
{
    MasterServer().ClearHostList();
}

int32_t MasterServer_get_updateRate()
{
    return MasterServer().GetUpdateRate();
}

void MasterServer_set_updateRate(int32_t value)
{
    MasterServer().SetUpdateRate(value);
}

ScriptingBool MasterServer_get_dedicatedServer()
{
    return ToBool(MasterServer().GetDedicatedServer());
}

void MasterServer_set_dedicatedServer(ScriptingBool value)
{
    // Any non-zero binding value counts as true.
    MasterServer().SetDedicatedServer(value != 0);
}

#include "Runtime/ExportGenerated/StandalonePlayer/NetworkingRegistration.gen.h"
