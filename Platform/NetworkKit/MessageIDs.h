#pragma once
// The first byte of every packet the kit hands out and of every message the engine sends. The
// numbers are fixed: peers, proxies and master servers of other builds read them.

#include <cstdint>

namespace NetKit
{

enum MessageID : uint8_t
{
    // A connected ping; the kit answers it itself and never hands it out.
    ID_CONNECTED_PING = 1,
    // An RPC packet (see PeerInterface::RPC for its layout).
    ID_RPC = 11,
    // Our connection request was accepted; the sender is the remote system.
    ID_CONNECTION_REQUEST_ACCEPTED = 14,
    // No answer from the remote system within the attempts given to Connect.
    ID_CONNECTION_ATTEMPT_FAILED = 15,
    // The remote system still holds a connection from this address.
    ID_ALREADY_CONNECTED = 16,
    // A remote system completed its connection to us.
    ID_NEW_INCOMING_CONNECTION = 17,
    // The remote system accepts no more incoming connections.
    ID_NO_FREE_INCOMING_CONNECTIONS = 18,
    // The remote system closed the connection (or we were refused after acceptance).
    ID_DISCONNECTION_NOTIFICATION = 19,
    // The remote system stopped answering.
    ID_CONNECTION_LOST = 20,
    ID_RSA_PUBLIC_KEY_MISMATCH = 21,
    ID_CONNECTION_BANNED = 22,
    ID_INVALID_PASSWORD = 23,
    ID_MODIFIED_PACKET = 26,
    // Leads a message whose next 64 bits are the sender's millisecond clock (big-endian); the
    // receiving peer rewrites them into its own clock.
    ID_TIMESTAMP = 27,
    // The answer to an unconnected ping: followed by the 64-bit time (this peer's clock) at which
    // the ping was sent.
    ID_PONG = 28,

    // A datagram that arrived outside any connection and that the kit does not answer itself,
    // followed by its bytes; offered to plug-ins and never handed out.
    ID_UNCONNECTED_DATAGRAM = 59,
    // The kit's own facilitator and NAT type detection protocol (NatPunchthroughClient.h,
    // NatTypeDetectionClient.h).
    ID_NAT_PUNCHTHROUGH_REQUEST = 60,
    ID_NAT_CONNECT_AT_TIME = 61,
    ID_NAT_TYPE_DETECTION_REQUEST = 62,
    ID_NAT_TYPE_PROBE_SEEN = 63,

    // NAT punch-through plug-in (NatPunchthroughClient.h).
    ID_NAT_TARGET_NOT_CONNECTED = 69,
    ID_NAT_TARGET_UNRESPONSIVE = 70,
    ID_NAT_CONNECTION_TO_TARGET_LOST = 71,
    ID_NAT_ALREADY_IN_PROGRESS = 72,
    ID_NAT_PUNCHTHROUGH_FAILED = 73,
    ID_NAT_PUNCHTHROUGH_SUCCEEDED = 74,

    // Lightweight database plug-in (LightweightDatabaseClient.h).
    ID_DATABASE_QUERY_REQUEST = 75,
    ID_DATABASE_UPDATE_ROW = 76,
    ID_DATABASE_REMOVE_ROW = 77,
    ID_DATABASE_QUERY_REPLY = 78,
    ID_DATABASE_UNKNOWN_TABLE = 79,
    ID_DATABASE_INCORRECT_PASSWORD = 80,

    // NAT type detection plug-in (NatTypeDetectionClient.h): followed by one byte, the NAT type.
    ID_NAT_TYPE_DETECTION_RESULT = 108,

    // The engine's own messages.
    ID_STATE_UPDATE = 127,
    ID_STATE_INITIAL = 128,
    ID_SET_PLAYER_ID = 129,
    ID_REMOVE_RPCS = 130,
    ID_REQUEST_CLIENT_INIT = 131,
    ID_PROXY_INIT_CLIENT = 132,
    ID_PROXY_CLIENT_MESSAGE = 133,
    ID_PROXY_SERVER_MESSAGE = 134,
    ID_PROXY_MESSAGE = 135,
    ID_PROXY_INIT_SERVER = 136,

    // Master server messages.
    ID_MASTERSERVER_REGISTER_RESPONSE = 200,
    ID_MASTERSERVER_REDIRECT = 201,
    ID_MASTERSERVER_MSG = 202,

    // Connection tester messages.
    ID_TESTER_REQUEST = 253,
    ID_TESTER_PORT_BLOCKED = 254,
};

}  // namespace NetKit
