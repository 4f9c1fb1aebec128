#pragma once

#include <cstddef>
#include <cstdint>

// The identity of a live object: 0 is none; positive and even for objects of serialized files,
// negative and even for objects made at run time. -1 and -2 are never IDs.
typedef int32_t InstanceID;

// An object's path ID inside its serialized file (64-bit: files may store long path IDs).
typedef int64_t LocalIdentifierInFile;

// The instance-ID map's hash: Robert Jenkins' 32-bit integer mix.
struct InstanceIDHash
{
    size_t operator()(InstanceID id) const
    {
        uint32_t a = uint32_t(id);
        a = (a + 0x7ed55d16) + (a << 12);
        a = (a ^ 0xc761c23c) ^ (a >> 19);
        a = (a + 0x165667b1) + (a << 5);
        a = (a + 0xd3a2646c) ^ (a << 9);
        a = (a + 0xfd7046c5) + (a << 3);
        a = (a ^ 0xb55a4f09) ^ (a >> 16);
        return a;
    }
};
