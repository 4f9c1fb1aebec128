/*
 * Packs values into a network bit stream, or reads them back, through the same Serialize calls in
 * both directions. With a state record, each value is compared with the one at the same place in
 * the previous record, most kinds travel as a single 0 bit when unchanged, and the outcome is
 * appended to the new record. Records hold no field tags, so both sides must serialize the same
 * fields in the same order, and the reader's previous record must match the writer's for skipped
 * values to come out right. Without a record, values travel in full with no flag bit.
 */
#include "Runtime/Network/BitstreamPacker.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "Platform/NetworkKit/StringCompressor.h"

using NetKit::BitStream;

// Uses the shortest form that holds the id. The leading bits say long or short, then for long
// forms a 0, then allocated or scene. Short forms take 16 bits (2 + 4 + 10 for scene, 2 + 14 for
// allocated), long ones 32 (3 + 15 + 14, or 3 + 29). A scene id of 500 with prefix 3 is short;
// with prefix 16 it needs the long form. ReadViewID depends on exactly these widths.
void WriteViewID(BitStream& stream, const NetworkViewID& id)
{
    if (!id.IsEncodable())
        return;
    const uint32_t value = id.GetID();
    if (id.IsSceneID())
    {
        if (value < 1024 && id.GetLevelPrefix() < 16)
        {
            stream.Write0();
            stream.Write0();
            stream.WriteLowBits(id.GetLevelPrefix(), 4);
            stream.WriteLowBits(value, 10);
        }
        else
        {
            stream.Write1();
            stream.Write0();
            stream.Write0();
            stream.WriteLowBits(id.GetLevelPrefix(), 15);
            stream.WriteLowBits(value, 14);
        }
    }
    else if (value < 16384)
    {
        stream.Write0();
        stream.Write1();
        stream.WriteLowBits(value, 14);
    }
    else
    {
        stream.Write1();
        stream.Write0();
        stream.Write1();
        stream.WriteLowBits(value, 29);
    }
}

bool ReadViewID(BitStream& stream, NetworkViewID& id)
{
    const NetKit::BitSize start = stream.GetReadOffset();
    // The shortest form is 16 bits, so anything less cannot hold an id and nothing is consumed.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool isLong = false, isWide = false, isAllocated = false;
    stream.ReadBit(isLong);
    if (isLong)
    {
        stream.ReadBit(isWide);
        // Two bits are already read, so 30 more complete the 32-bit form. On a shortfall the
        // offset goes back to the start, leaving the stream as it was found.
        if (stream.GetNumberOfUnreadBits() < (isWide ? 62u : 30u))
        {
            stream.SetReadOffset(start);
            return false;
        }
    }
    stream.ReadBit(isAllocated);
    const uint32_t type = isAllocated ? NetworkViewID::kAllocated : NetworkViewID::kScene;
    if (isWide)
    {
        id = NetworkViewID(0, 0, type);
        return true;
    }
    // The prefix stays 0 for allocated ids, since their form carries none.
    uint32_t prefix = 0, value = 0;
    if (isAllocated)
        stream.ReadLowBits(value, isLong ? 29 : 14);
    else
    {
        stream.ReadLowBits(prefix, isLong ? 15 : 4);
        stream.ReadLowBits(value, isLong ? 14 : 10);
    }
    id = NetworkViewID(prefix, value, type);
    return true;
}

BitstreamPacker::BitstreamPacker(BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading) {}

// A null previous record counts as empty whatever size is given, so each value is then compared
// with its type's default.
BitstreamPacker::BitstreamPacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous,
                                 size_t previousSize, bool reading)
    : m_Stream(stream), m_Reading(reading), m_Previous(previous), m_PreviousSize(previous != nullptr ? previousSize : 0),
      m_NewState(newState)
{
}

namespace
{
// The record's byte form of each kind.
template<class T>
struct RecordForm
{
    // Bytes are copied in the machine's own order; memcpy is needed because fields lie packed in
    // the record without alignment.
    static constexpr size_t kSize = sizeof(T);
    static void Store(const T& value, uint8_t* bytes) { memcpy(bytes, &value, sizeof(T)); }
    static T Load(const uint8_t* bytes)
    {
        T value;
        memcpy(&value, bytes, sizeof(T));
        return value;
    }
};
template<>
struct RecordForm<bool>
{
    static constexpr size_t kSize = 1;
    static void Store(const bool& value, uint8_t* bytes) { bytes[0] = value ? 1 : 0; }
    static bool Load(const uint8_t* bytes) { return bytes[0] != 0; }
};
template<>
struct RecordForm<NetworkViewID>
{
    // Three 32-bit words: level prefix, id and type. Unlike the stream form, the record has a
    // fixed size.
    static constexpr size_t kSize = 12;
    static void Store(const NetworkViewID& value, uint8_t* bytes)
    {
        const uint32_t words[3] = {value.GetLevelPrefix(), value.GetID(), value.GetType()};
        memcpy(bytes, words, sizeof(words));
    }
    static NetworkViewID Load(const uint8_t* bytes)
    {
        uint32_t words[3];
        memcpy(words, bytes, sizeof(words));
        return NetworkViewID(words[0], words[1], words[2]);
    }
};
} // namespace

// Consumes the next field of the previous record. When too few bytes remain, the position jumps to
// the end so that later fields get defaults too, not misaligned leftovers: with 6 bytes, a first
// int32 takes 4, a second finds only 2 and yields 0.
template<class T>
T BitstreamPacker::TakePrevious()
{
    const size_t size = RecordForm<T>::kSize;
    if (m_PreviousPosition + size > m_PreviousSize)
    {
        m_PreviousPosition = m_PreviousSize;
        return T();
    }
    const T value = RecordForm<T>::Load(m_Previous + m_PreviousPosition);
    m_PreviousPosition += size;
    return value;
}

std::string BitstreamPacker::TakePreviousString()
{
    uint32_t length = 0;
    if (m_PreviousPosition + 4 > m_PreviousSize)
    {
        m_PreviousPosition = m_PreviousSize;
        return std::string();
    }
    memcpy(&length, m_Previous + m_PreviousPosition, 4);
    m_PreviousPosition += 4;
    // The stored length is checked against what remains before any bytes are used; a length of 10
    // with 6 bytes left yields an empty string and ends the record.
    if (length > m_PreviousSize - m_PreviousPosition)
    {
        m_PreviousPosition = m_PreviousSize;
        return std::string();
    }
    std::string value(reinterpret_cast<const char*>(m_Previous + m_PreviousPosition), length);
    m_PreviousPosition += length;
    return value;
}

template<class T>
void BitstreamPacker::Record(const T& value)
{
    if (m_NewState == nullptr)
        return;
    uint8_t bytes[RecordForm<T>::kSize];
    RecordForm<T>::Store(value, bytes);
    m_NewState->insert(m_NewState->end(), bytes, bytes + sizeof(bytes));
}

void BitstreamPacker::RecordString(const std::string& value)
{
    if (m_NewState == nullptr)
        return;
    // The length goes in front as 4 bytes, the layout TakePreviousString expects.
    const uint32_t length = uint32_t(value.size());
    const uint8_t* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
    m_NewState->insert(m_NewState->end(), lengthBytes, lengthBytes + 4);
    m_NewState->insert(m_NewState->end(), value.begin(), value.end());
}

template<class T>
bool BitstreamPacker::ReadValue(T& value)
{
    if constexpr (std::is_same_v<T, NetworkViewID>)
        return ReadViewID(m_Stream, value);
    else
        return m_Stream.Read(value);
}

template<class T>
void BitstreamPacker::WriteValue(const T& value)
{
    if constexpr (std::is_same_v<T, NetworkViewID>)
        WriteViewID(m_Stream, value);
    else
        m_Stream.Write(value);
}

template<class T>
void BitstreamPacker::SerializeNumber(T& value)
{
    if (m_NewState == nullptr)
    {
        if (m_Reading)
            CountRead(ReadValue(value));
        else
        {
            WriteValue(value);
            m_Changed = true;
        }
        return;
    }
    // Taken before the branches so that the position advances on every path, even when the value
    // is sent or the read fails.
    const T previous = TakePrevious<T>();
    if (m_Reading)
    {
        bool sent = false;
        const bool bitRead = m_Stream.ReadBit(sent);
        CountRead(bitRead);
        if (!bitRead)
        {
            // The new record still needs an entry for this field, or every later one would shift.
            // The caller's value is left alone.
            Record(previous);
            return;
        }
        if (sent)
        {
            // Reads into a copy so that a failed read cannot leave a half-changed value with the
            // caller.
            T received = value;
            const bool ok = ReadValue(received);
            CountRead(ok);
            if (ok)
                value = received;
            Record(ok ? value : previous);
        }
        else
        {
            // A 0 bit means unchanged, so the value is rebuilt from the reader's own previous
            // record.
            value = previous;
            Record(value);
        }
        return;
    }
    if (value == previous)
    {
        m_Stream.Write0();
        Record(previous);
    }
    else
    {
        m_Stream.Write1();
        WriteValue(value);
        Record(value);
        m_Changed = true;
    }
}

// Has no changed flag, as the flag would cost as much as the value: the bit is written every time,
// and m_Changed is raised only when it differs from the previous one.
void BitstreamPacker::Serialize(bool& value)
{
    if (m_NewState != nullptr)
    {
        const bool previous = TakePrevious<bool>();
        if (m_Reading)
        {
            bool received = value;
            const bool ok = m_Stream.ReadBit(received);
            CountRead(ok);
            if (ok)
                value = received;
            Record(ok ? value : previous);
            return;
        }
        m_Stream.Write(value);
        Record(value);
        m_Changed = m_Changed || value != previous;
        return;
    }
    if (m_Reading)
    {
        bool received = value;
        const bool ok = m_Stream.ReadBit(received);
        CountRead(ok);
        if (ok)
            value = received;
        return;
    }
    m_Stream.Write(value);
    m_Changed = true;
}

void BitstreamPacker::Serialize(uint8_t& value)
{
    SerializeNumber(value);
}

void BitstreamPacker::Serialize(int16_t& value)
{
    SerializeNumber(value);
}

void BitstreamPacker::Serialize(int32_t& value)
{
    SerializeNumber(value);
}

void BitstreamPacker::Serialize(NetworkViewID& value)
{
    SerializeNumber(value);
}

// The tolerance matters only with a state record; without one the float is sent as it is.
void BitstreamPacker::Serialize(float& value, float maxDelta)
{
    if (m_NewState == nullptr)
    {
        SerializeNumber(value);
        return;
    }
    const float previous = TakePrevious<float>();
    if (m_Reading)
    {
        bool sent = false;
        const bool bitRead = m_Stream.ReadBit(sent);
        CountRead(bitRead);
        if (!bitRead)
        {
            Record(previous);
            return;
        }
        if (sent)
        {
            float received = value;
            const bool ok = m_Stream.Read(received);
            CountRead(ok);
            if (ok)
                value = received;
            Record(ok ? value : previous);
        }
        else
        {
            value = previous;
            Record(value);
        }
        return;
    }
    // An unchanged value records the previous one, so that small steps add up until they count.
    if (std::fabs(value - previous) < maxDelta)
    {
        m_Stream.Write0();
        Record(previous);
    }
    else
    {
        m_Stream.Write1();
        m_Stream.Write(value);
        Record(value);
        m_Changed = true;
    }
}

// Each component has its own flag and tolerance, so a vector at rest costs 3 bits and a move along
// one axis sends one float.
void BitstreamPacker::Serialize(Vector3f& value, float maxDelta)
{
    Serialize(value.x, maxDelta);
    Serialize(value.y, maxDelta);
    Serialize(value.z, maxDelta);
}

void BitstreamPacker::Serialize(Quaternionf& value, float maxDelta)
{
    Serialize(value.x, maxDelta);
    Serialize(value.y, maxDelta);
    Serialize(value.z, maxDelta);
    Serialize(value.w, maxDelta);
}

void BitstreamPacker::Serialize(std::string& value)
{
    NetKit::StringCompressor& compressor = NetKit::StringCompressor::Instance();
    // What travels: at most kStringLimit - 1 bytes, up to the first zero byte.
    auto travelling = [](const std::string& text) {
        // Cutting before the comparison keeps the writer's record equal to what the reader can
        // receive. With the full text recorded, the two records would differ for any string that
        // is too long or contains a zero byte.
        const std::string head = text.substr(0, strnlen(text.c_str(), text.size()));
        return head.substr(0, kStringLimit - 1);
    };
    if (m_NewState == nullptr)
    {
        if (m_Reading)
        {
            std::string received;
            // With no previous value to fall back on, a failed decode gives an empty string.
            if (!compressor.DecodeString(&received, kStringLimit, &m_Stream))
                received.clear();
            value = received;
        }
        else
        {
            compressor.EncodeString(value, kStringLimit, &m_Stream);
            m_Changed = true;
        }
        return;
    }
    const std::string previous = TakePreviousString();
    if (m_Reading)
    {
        bool sent = false;
        const bool bitRead = m_Stream.ReadBit(sent);
        std::string result = previous;
        if (bitRead && sent)
        {
            std::string received;
            if (compressor.DecodeString(&received, kStringLimit, &m_Stream))
                result = received;
        }
        // Assigned on every path: an unset flag, a missing bit or a failed decode all give the
        // previous string, whereas the number overloads leave the caller's value alone on failure.
        value = result;
        RecordString(value);
        return;
    }
    const std::string sent = travelling(value);
    if (sent != previous)
    {
        m_Stream.Write1();
        compressor.EncodeString(sent, kStringLimit, &m_Stream);
        m_Changed = true;
    }
    else
        m_Stream.Write0();
    RecordString(sent);
}

void BitstreamPacker::SerializeBytes(uint8_t* bytes, uint32_t count)
{
    // Raw bytes take no part in state records: with one, nothing is read or written in either
    // direction.
    if (m_NewState != nullptr || count == 0)
        return;
    if (m_Reading)
    {
        // The division rounds down to whole bytes: 31 unread bits count as 3, so a request for 4
        // is refused before the buffer is touched.
        if (m_Stream.GetNumberOfUnreadBits() / 8 < count)
        {
            CountRead(false);
            return;
        }
        CountRead(m_Stream.Read(bytes, count));
        return;
    }
    m_Stream.Write(bytes, count);
    m_Changed = true;
}
