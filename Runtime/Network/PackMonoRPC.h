#pragma once
// The managed runtime's side of network calls: RPC methods found by name on a game object's
// scripts (only those with the RPC attribute), their arguments packed by the declared parameter
// types and unpacked into a call, and the scripts' "OnSerializeNetworkView" and
// "OnNetworkInstantiate".
//
// Arguments by managed type: bool 1 bit; int and NetworkPlayer 32 bits; float 32 bits; string
// through the string compressor (at most 4095 UTF-8 bytes); NetworkViewID compact; Vector3 3 and
// Quaternion 4 floats; one-dimensional arrays of value types a 32-bit byte count and the bytes
// (received as a byte array); NetworkMessageInfo nothing (filled on arrival, last parameter only).
// During "OnSerializeNetworkView" the managed BitStream's first field, m_Ptr, holds the packer; it is
// cleared when the call returns.

#include "Runtime/Network/NetworkContext.h"

class MonoBehaviour;
struct MonoMethod;

// The scripts of the engine's network manager.
NetworkScripts& GetMonoNetworkScripts();

// 1 when the behaviour's script has the method with the RPC attribute (stored in method), 0 when
// it has none of that name, -1 (logged) when it cannot take part.
int FindRPCMethod(Component& behaviour, const char* name, MonoMethod*& method);
