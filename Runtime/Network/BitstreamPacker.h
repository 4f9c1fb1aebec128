#pragma once
// One serializer for both directions over a bit stream: the same calls write the caller's values
// or read into them. With a state record it sends only what changed since the previous record
// (delta compression): each value is preceded by a bit saying whether it follows, and the values
// handled are appended to a new record for the next comparison. Floats count as unchanged while
// they stay closer than a given difference to the recorded value, so jitter below it costs one bit.
//
// Stream encodings (big-endian, not aligned): bool 1 bit, 8-bit 8 bits, 16- and 32-bit integers and
// floats their bits, view IDs compact, strings through the string compressor with the limit 4096,
// byte blocks their bytes. Records are native (little-endian): bool and 8-bit 1 byte, 16-bit 2,
// 32-bit and float 4, view ID 12 (prefix, ID, type), string a 32-bit length and its bytes. Records
// never leave the peer.
//
// A read that fails leaves the caller's variable as it was and clears IsReadOK (strings excepted:
// a failed string decode gives the empty string, or the previous one in delta mode).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

class BitstreamPacker
{
public:
    // Texts travel with at most 4095 bytes.
    static constexpr unsigned kStringLimit = 4096;

    // Plain: every value travels.
    BitstreamPacker(NetKit::BitStream& stream, bool reading);
    // Delta: against the previous record (null or empty: all zero), appending to newState.
    BitstreamPacker(NetKit::BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous,
                    size_t previousSize, bool reading);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    // A write put a value into the stream.
    bool HasChanged() const { return m_Changed; }
    bool IsReadOK() const { return m_ReadOK; }
    bool IsDelta() const { return m_NewState != nullptr; }
    NetKit::BitStream& GetStream() { return m_Stream; }

    void Serialize(bool& value);
    void Serialize(uint8_t& value);
    void Serialize(int16_t& value);
    void Serialize(int32_t& value);
    // A maximum difference of 0 or less sends every change.
    void Serialize(float& value, float maxDelta = 0.0f);
    void Serialize(Vector3f& value, float maxDelta = 0.0f);
    void Serialize(Quaternionf& value, float maxDelta = 0.0f);
    void Serialize(NetworkViewID& value);
    void Serialize(std::string& value);
    // Plain mode only; the count travels separately (the caller writes it first).
    void SerializeBytes(uint8_t* bytes, uint32_t count);

private:
    template<class T>
    void SerializeNumber(T& value);
    template<class T>
    bool ReadValue(T& value);
    template<class T>
    void WriteValue(const T& value);
    // The previous record's next value (zero past its end).
    template<class T>
    T TakePrevious();
    std::string TakePreviousString();
    template<class T>
    void Record(const T& value);
    void RecordString(const std::string& value);
    void CountRead(bool ok) { m_ReadOK = m_ReadOK && ok; }

    NetKit::BitStream& m_Stream;
    bool m_Reading;
    bool m_Changed = false;
    bool m_ReadOK = true;
    const uint8_t* m_Previous = nullptr;
    size_t m_PreviousSize = 0;
    size_t m_PreviousPosition = 0;
    std::vector<uint8_t>* m_NewState = nullptr;
};

// The compact wire form of a view ID (16 or 32 bits).
void WriteViewID(NetKit::BitStream& stream, const NetworkViewID& id);
// False (id unchanged, nothing consumed) when the stream does not hold a whole ID.
bool ReadViewID(NetKit::BitStream& stream, NetworkViewID& id);
