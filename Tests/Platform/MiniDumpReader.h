/*
 * Holds a whole dump in memory and decodes it by absolute file position. Wider reads are built
 * from single-byte reads, so one bounds check covers them all. A caller loads the bytes, finds a
 * stream, adds field offsets to its rva and finally asks Overran, since a zero may be a real value
 * or a failed read.
 */
#pragma once
// A reader of minidump files for the tests, written from the documented layout (not from the
// writer): header, stream directory, strings, and the fields the tests look at. Reads outside the
// file give 0 and mark the reader as having overrun.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class MiniDumpReader
{
public:
    // Fails only when the file cannot be opened; an empty file loads and shows up later as an
    // overrun. The overrun mark is not reset here.
    bool Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        m_Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    void SetBytes(std::vector<uint8_t> bytes) { m_Bytes = std::move(bytes); }

    size_t Size() const { return m_Bytes.size(); }
    bool Overran() const { return m_Overran; }

    uint8_t U8(uint64_t at) const
    {
        if (at >= m_Bytes.size())
        {
            m_Overran = true;
            return 0;
        }
        return m_Bytes[size_t(at)];
    }
    // Little-endian: the bytes 93 A7 read as 0xA793.
    uint16_t U16(uint64_t at) const { return uint16_t(U8(at) | (U8(at + 1) << 8)); }
    // The upper half is widened before the shift, because a uint16_t promotes to int and 0x8000 <<
    // 16 does not fit in one.
    uint32_t U32(uint64_t at) const { return uint32_t(U16(at)) | (uint32_t(U16(at + 2)) << 16); }
    uint64_t U64(uint64_t at) const { return uint64_t(U32(at)) | (uint64_t(U32(at + 4)) << 32); }
    std::vector<uint8_t> Bytes(uint64_t at, uint64_t size) const
    {
        std::vector<uint8_t> out;
        for (uint64_t i = 0; i < size; ++i)
            out.push_back(U8(at + i));
        return out;
    }

    // Header: "MDMP", version, stream count, directory position.
    uint32_t Signature() const { return U32(0); }
    uint32_t Version() const { return U32(4); }
    uint32_t StreamCount() const { return U32(8); }

    struct Stream
    {
        uint32_t type = 0, size = 0, rva = 0;
    };
    std::vector<Stream> Streams() const
    {
        std::vector<Stream> streams;
        const uint32_t directory = U32(12);
        // The limit of 64 keeps a damaged stream count from driving a huge loop.
        for (uint32_t i = 0; i < StreamCount() && i < 64; ++i)
        {
            // Directory entries are three 32-bit fields, 12 bytes each: with the directory at 32,
            // entry 2 is at 56.
            const uint64_t at = directory + uint64_t(i) * 12;
            streams.push_back({U32(at), U32(at + 4), U32(at + 8)});
        }
        return streams;
    }
    // Takes the first stream of that type and leaves found untouched when there is none.
    bool FindStream(uint32_t type, Stream& found) const
    {
        for (const Stream& stream : Streams())
            if (stream.type == type)
            {
                found = stream;
                return true;
            }
        return false;
    }

    // A MINIDUMP_STRING (byte length, UTF-16LE) as UTF-8.
    std::string String(uint32_t rva) const
    {
        const uint32_t length = U32(rva);
        std::string out;
        // The length is in bytes and excludes the four-byte length field. A trailing odd byte is
        // skipped: length 5 reads the units at 0 and 2.
        for (uint32_t i = 0; i + 1 < length; i += 2)
        {
            uint32_t unit = U16(uint64_t(rva) + 4 + i);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 2 < length)
            {
                const uint32_t low = U16(uint64_t(rva) + 4 + i + 2);
                // Joins a surrogate pair: D83D DE00 gives 0x1F600. The extra step then skips the
                // low half.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            AppendUTF8(out, unit);
        }
        return out;
    }

private:
    // Picks one to four bytes by the size of the code point: 0xEF becomes C3 AF.
    static void AppendUTF8(std::string& out, uint32_t c)
    {
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
        {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        else
        {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    std::vector<uint8_t> m_Bytes;
    // Mutable because the const read functions set it.
    mutable bool m_Overran = false;
};

// Stream types and the offsets of the fields the tests read.
namespace MiniDumpLayout
{
enum : uint32_t
{
    kThreadList = 3,
    kModuleList = 4,
    kMemoryList = 5,
    kException = 6,
    kSystemInfo = 7,
    kMiscInfo = 15,
    kThreadSize = 48,
    kModuleSize = 108,
    kContextSize = 1232,
    kContextRip = 0xF8,
    kContextRsp = 0x98,
};
} // namespace MiniDumpLayout
