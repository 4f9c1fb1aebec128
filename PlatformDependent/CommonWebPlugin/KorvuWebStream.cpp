/*
 * Decodes a web stream that arrives in pieces: a header with a level table, then an LZMA body
 * whose decoded data begins with a file directory. AddData queues the bytes in pooled chunks;
 * RunDecompression, on a thread or on the waiting caller, parses the header and feeds the body to
 * the decompressor. Update then publishes decoded blocks, reads the directory and marks levels
 * ready. Atomics carry progress and errors between the two sides, a queue lock guards the chunks,
 * and one process-wide lock guards the stream list and the reference counts.
 */
#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <memory>
#include <new>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kSignature[] = "KorvuWeb"; // compared with its NUL

// Most significant byte first, as in the header and the directory: 00 00 01 02 gives 258. Four
// bytes must be readable at p.
uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Least significant byte first, as the size after the LZMA properties is stored: 02 01 00 00 gives
// 258.
uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bounded reading of the header fields: every read fails instead of passing the end.
struct HeaderReader
{
    const uint8_t* position;
    const uint8_t* end;

    size_t Remaining() const { return size_t(end - position); }
    bool Read32(uint32_t& value)
    {
        // A failed read leaves both the value and the position as they were.
        if (Remaining() < 4)
            return false;
        value = ReadBigEndian32(position);
        position += 4;
        return true;
    }
    bool ReadString(std::string& value)
    {
        // The search stops at the end of the data, so a string whose NUL has not arrived fails.
        // The NUL is skipped but is not part of the value.
        const uint8_t* terminator = static_cast<const uint8_t*>(std::memchr(position, 0, Remaining()));
        if (terminator == nullptr)
            return false;
        value.assign(reinterpret_cast<const char*>(position), size_t(terminator - position));
        position = terminator + 1;
        return true;
    }
};

// --- The process-wide pool of spare chunk buffers ----------------------------------------------

struct SpareChunkPool
{
    Mutex lock;
    std::vector<uint8_t*> buffers;

    // Frees the spare buffers only; a buffer that was taken belongs to its taker.
    ~SpareChunkPool()
    {
        for (uint8_t* buffer : buffers)
            delete[] buffer;
    }
};

SpareChunkPool& GetSpareChunkPool()
{
    static SpareChunkPool pool;
    return pool;
}

// The caller owns the buffer until it hands it to ReturnChunkBuffer. A reused buffer still holds
// old bytes, so only the first `used` bytes of a chunk have meaning.
uint8_t* TakeChunkBuffer()
{
    SpareChunkPool& pool = GetSpareChunkPool();
    {
        Mutex::AutoLock lock(pool.lock);
        if (!pool.buffers.empty())
        {
            uint8_t* buffer = pool.buffers.back();
            pool.buffers.pop_back();
            return buffer;
        }
    }
    return new uint8_t[kWebStreamChunkSize];
}

void ReturnChunkBuffer(uint8_t* buffer)
{
    SpareChunkPool& pool = GetSpareChunkPool();
    {
        Mutex::AutoLock lock(pool.lock);
        // Beyond this limit the buffer is freed instead, so a burst of data does not hold its
        // memory for good.
        if (pool.buffers.size() < size_t(kWebStreamMaxSpareChunks))
        {
            pool.buffers.push_back(buffer);
            return;
        }
    }
    delete[] buffer;
}

// --- The global list of streams -----------------------------------------------------------------

struct WebStreamList
{
    // Guards the list and, through GetWebStreamLock, the reference counts of the streams.
    Mutex lock;
    IntrusiveList<WebStream> streams;
};

WebStreamList& GetWebStreamList()
{
    static WebStreamList list;
    return list;
}
} // namespace

// --- Header --------------------------------------------------------------------------------------

int ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end)
{
    if (begin == nullptr || end < begin)
        return kWebStreamHeaderIncomplete;

    // The signature decides as soon as the bytes present differ from it.
    const size_t available = size_t(end - begin);
    const size_t signatureSize = sizeof(kSignature); // with the NUL
    // Only the bytes present are compared: "Korv" passes here and is then incomplete, while "Korx"
    // is invalid at once.
    if (std::memcmp(begin, kSignature, std::min(available, signatureSize)) != 0)
        return kWebStreamHeaderInvalid;
    if (available < signatureSize)
        return kWebStreamHeaderIncomplete;

    HeaderReader reader{begin + signatureSize, end};
    WebStreamHeader parsed;
    uint32_t levelCount = 0;
    // The reads follow the order of the fields in the stream and stop at the first that fails.
    if (!reader.Read32(parsed.streamVersion) || !reader.ReadString(parsed.firstVersion) ||
        !reader.ReadString(parsed.secondVersion) || !reader.Read32(parsed.unusedValue) ||
        !reader.Read32(parsed.headerSize) || !reader.Read32(parsed.levelsNeeded) || !reader.Read32(levelCount))
        return kWebStreamHeaderIncomplete;
    // GetProgress uses levelsNeeded - 1 as an index into the level table, so the table must be at
    // least that long.
    if (parsed.levelsNeeded > levelCount)
        return kWebStreamHeaderInvalid;
    // The level table is only allocated once the data is known to hold it.
    if (reader.Remaining() / 8 < levelCount)
        return kWebStreamHeaderIncomplete;
    // With 20 bytes left the check above finds room for 20 / 8 = 2 levels, so a count of 3 is
    // incomplete. Dividing avoids the overflow that multiplying a large count by 8 could cause.
    // The reads below cannot fail after it, which is why their results are not tested.
    parsed.levels.resize(levelCount);
    for (WebStreamLevel& level : parsed.levels)
    {
        reader.Read32(level.compressedEnd);
        reader.Read32(level.uncompressedEnd);
    }
    if (parsed.streamVersion >= 2 && !reader.Read32(parsed.completeSize))
        return kWebStreamHeaderIncomplete;

    // A body that would start inside the header fields is malformed.
    if (parsed.headerSize < size_t(reader.position - begin))
        return kWebStreamHeaderInvalid;
    // ProcessChunk subtracts headerSize from the bytes it holds, so a complete header must have
    // all of them present.
    if (available < parsed.headerSize)
        return kWebStreamHeaderIncomplete;

    parsed.parsed = true;
    // The caller's header is replaced only here; the other results leave it unchanged.
    header = std::move(parsed);
    return kWebStreamHeaderComplete;
}

// --- Decompressor --------------------------------------------------------------------------------

struct WebStreamLzmaDecoder
{
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options{};
    bool ended = false; // the data's end marker was decoded
};

WebStreamDecompressor::WebStreamDecompressor() = default;

WebStreamDecompressor::~WebStreamDecompressor()
{
    FreeDecoder();
}

// Runs from Finish and again from the destructor; the pointers are set to null so that the second
// call frees nothing twice.
void WebStreamDecompressor::FreeDecoder()
{
    if (m_Decoder != nullptr)
    {
        lzma_end(&m_Decoder->stream);
        delete m_Decoder;
        m_Decoder = nullptr;
    }
    delete[] m_OutputBuffer;
    m_OutputBuffer = nullptr;
}

void WebStreamDecompressor::SetError(const char* message)
{
    // The exchange succeeds only while no error is stored, so the first message wins. The pointer
    // itself is kept: the text must live as long as the decompressor.
    const char* expected = nullptr;
    m_Error.compare_exchange_strong(expected, message, std::memory_order_acq_rel);
}

// Builds the decoder from the start of the body and moves data and count past the properties, so
// that Decompress goes on with the compressed bytes. Nothing is kept from a piece that is too
// short: the first piece of the body must bring at least 13 bytes, or the stream fails.
bool WebStreamDecompressor::ReadProperties(const uint8_t*& data, size_t& count)
{
    if (count <= 12)
    {
        SetError(kWebStreamPropertiesError);
        return false;
    }
    const uint32_t uncompressedSize = ReadLittleEndian32(data + 5);

    // The raw LZMA1 decoder with the stored size; an end marker right after the data is accepted.
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    // With a null allocator liblzma allocates the options with malloc, so they are copied into the
    // decoder and released with free, also when the decoder cannot be made.
    if (lzma_properties_decode(&filters[0], nullptr, data, 5) != LZMA_OK)
    {
        SetError(kWebStreamPropertiesError);
        return false;
    }
    std::unique_ptr<WebStreamLzmaDecoder> decoder(new (std::nothrow) WebStreamLzmaDecoder);
    if (decoder == nullptr)
    {
        free(filters[0].options);
        SetError(kWebStreamOutOfMemoryError);
        return false;
    }
    decoder->options = *static_cast<lzma_options_lzma*>(filters[0].options);
    free(filters[0].options);
    decoder->options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(decoder->options, uncompressedSize);
    // No match reaches further back than the data's own size: a larger dictionary is never used,
    // so it is not allocated.
    decoder->options.dict_size = std::min(decoder->options.dict_size, std::max<uint32_t>(uncompressedSize, LZMA_DICT_SIZE_MIN));
    // For example, a stated dictionary of 8 MiB with 1 MiB of data shrinks to 1 MiB, and with 100
    // bytes of data to LZMA_DICT_SIZE_MIN, which is 4096.
    filters[0].options = &decoder->options;
    if (lzma_raw_decoder(&decoder->stream, filters) != LZMA_OK)
    {
        lzma_end(&decoder->stream);
        SetError(kWebStreamPropertiesError);
        return false;
    }

    m_OutputBuffer = new (std::nothrow) uint8_t[kWebStreamOutputBufferSize];
    if (m_OutputBuffer == nullptr)
    {
        lzma_end(&decoder->stream);
        SetError(kWebStreamOutOfMemoryError);
        return false;
    }
    // From here on the decompressor owns the decoder. The size is set before the flag's release
    // store, so a thread that sees the flag with an acquire load also sees the size.
    m_Decoder = decoder.release();
    m_UncompressedSize = uncompressedSize;
    m_PropertiesRead.store(true, std::memory_order_release);
    data += kWebStreamPropertiesSize;
    count -= kWebStreamPropertiesSize;
    return true;
}

// Takes the next piece of the body; the pieces must come in stream order, since the decoder
// carries its state from one call to the next. After an error further pieces are ignored.
void WebStreamDecompressor::Decompress(const uint8_t* data, size_t count)
{
    if (GetError() != nullptr)
        return;
    if (!HasReadProperties() && !ReadProperties(data, count))
        return;
    if (m_Decoder == nullptr) // freed after the last byte
        return;

    lzma_stream& stream = m_Decoder->stream;
    while (count > 0 && GetError() == nullptr)
    {
        const uint32_t decoded = m_Decoded.load(std::memory_order_relaxed);
        const uint32_t remaining = m_UncompressedSize - decoded;
        // Input after the end of the data (all bytes decoded or the end marker met) is ignored:
        // the decoded total decides at the end whether the stream is whole.
        if (remaining == 0 || m_Decoder->ended)
            return;

        // The output is capped at what is still missing: with 100 bytes to go at most 100 are
        // produced, which is what keeps Write within its blocks.
        const size_t outputSize = std::min<size_t>(kWebStreamOutputBufferSize, remaining);
        stream.next_in = data;
        stream.avail_in = count;
        stream.next_out = m_OutputBuffer;
        stream.avail_out = outputSize;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        // liblzma counts the avail fields down: 500 bytes given and 120 left over means 380
        // consumed.
        const size_t consumed = count - stream.avail_in;
        const uint32_t produced = uint32_t(outputSize - stream.avail_out);
        data += consumed;
        count -= consumed;

        if (result != LZMA_OK && result != LZMA_STREAM_END)
        {
            SetError(kWebStreamDecompressionError);
            return;
        }
        if (produced > 0)
        {
            // Write places the bytes at the decoded total as it was before this round. The total
            // therefore grows only afterwards, and a reader that sees the new total finds the
            // bytes already stored.
            Write(produced);
            if (GetError() != nullptr) // the bytes were not kept
                return;
            m_Decoded.store(decoded + produced, std::memory_order_release);
        }
        if (result == LZMA_STREAM_END)
            m_Decoder->ended = true;
        else if (consumed == 0 && produced == 0)
            return; // no progress possible on this input
    }
}

bool WebStreamDecompressor::ReadWebStreamDirectory(const uint8_t* data, size_t length)
{
    // The directory is rebuilt on each call, so entries obtained before it must not be used
    // afterwards.
    m_Directory.clear();
    if (data == nullptr || length < 4)
    {
        SetError(kWebStreamDirectoryError);
        return false;
    }
    const uint32_t fileCount = ReadBigEndian32(data);
    HeaderReader reader{data + 4, data + length};
    for (uint32_t i = 0; i < fileCount; i++)
    {
        std::string name;
        uint32_t offset = 0, size = 0;
        // The file count is not used to reserve memory: a count that is too large simply fails at
        // the first entry that is not there. Bytes after the last entry are not looked at.
        if (!reader.ReadString(name) || !reader.Read32(offset) || !reader.Read32(size))
        {
            m_Directory.clear();
            SetError(kWebStreamDirectoryError);
            return false;
        }
        // A file must lie within the decompressed data.
        const uint64_t end = uint64_t(offset) + size;
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
        // refused, where 32 bits would wrap to 0x10.
        if (end > m_UncompressedSize)
        {
            m_Directory.clear();
            SetError(kWebStreamDirectoryError);
            return false;
        }
        AddDirectoryEntry(name, offset, uint32_t(end));
    }
    return true;
}

// --- Memory decompressor -------------------------------------------------------------------------

WebStreamMemoryDecompressor::~WebStreamMemoryDecompressor()
{
    // Directory entries point at the published block list inside this object, so they end with it.
    if (m_BlockArray != nullptr)
    {
        for (uint32_t i = 0; i < m_BlockCount; i++)
            delete[] m_BlockArray[i];
        delete[] m_BlockArray;
    }
}

void WebStreamMemoryDecompressor::Write(uint32_t count)
{
    if (m_BlockArray == nullptr)
    {
        // If a block held 100 bytes, 250 bytes would need 250 / 100 + 1 = 3 blocks. An exact
        // multiple gets one spare pointer, which stays null as long as no byte falls into it.
        const uint32_t blockCount = GetUncompressedSize() / kWebStreamBlockSize + 1;
        m_BlockArray = new (std::nothrow) uint8_t*[blockCount]();
        if (m_BlockArray == nullptr)
        {
            PrintLog("Could not allocate decompress buffer blocks array (size %d)\n", int(blockCount));
            SetError(kWebStreamOutOfMemoryError);
            return;
        }
        m_BlockCount = blockCount;
    }

    // The decoder never delivers past the uncompressed size, so every block index is in range.
    const uint8_t* source = GetOutputBuffer();
    uint32_t position = GetDecodedBytes();
    while (count > 0)
    {
        // With blocks of 100 bytes, 80 bytes at position 250 are split: 50 go to block 2 from
        // offset 50, and the other 30 to the start of block 3.
        const uint32_t blockIndex = position / kWebStreamBlockSize;
        const uint32_t inBlock = position % kWebStreamBlockSize;
        if (m_BlockArray[blockIndex] == nullptr)
        {
            m_BlockArray[blockIndex] = new (std::nothrow) uint8_t[kWebStreamBlockSize];
            if (m_BlockArray[blockIndex] == nullptr)
            {
                PrintLog("Could not allocate small decompress buffer block (size %d)\n", int(kWebStreamBlockSize));
                SetError(kWebStreamOutOfMemoryError);
                return;
            }
            // Blocks are filled in ascending order, so the index plus one is the number allocated.
            // The release store follows the pointer's own store, which lets Publish read the array
            // up to this count without a lock.
            m_BlocksAllocated.store(blockIndex + 1, std::memory_order_release);
        }
        const uint32_t piece = std::min<uint32_t>(count, kWebStreamBlockSize - inBlock);
        std::memcpy(m_BlockArray[blockIndex] + inBlock, source, piece);
        source += piece;
        position += piece;
        count -= piece;
    }
}

uint32_t WebStreamMemoryDecompressor::Publish()
{
    // Blocks are allocated before the bytes in them count as decoded: every block that holds
    // the decoded bytes read here is in the array.
    const uint32_t decoded = GetDecodedBytes();
    const uint32_t allocated = m_BlocksAllocated.load(std::memory_order_acquire);
    if (allocated == 0)
        return m_PublishedBytes;
    // Sized once for all blocks and afterwards only overwritten, so readers that hold the list
    // through a directory entry are not upset by a resize. The data itself is not copied, only the
    // block pointers.
    if (m_PublishedBlocks.empty())
        m_PublishedBlocks.assign(m_BlockCount, nullptr);
    for (uint32_t i = 0; i < allocated; i++)
        m_PublishedBlocks[i] = m_BlockArray[i];
    m_PublishedBytes = decoded;
    return decoded;
}

void WebStreamMemoryDecompressor::AddDirectoryEntry(const std::string& name, uint32_t startOffset, uint32_t endOffset)
{
    // A file whose last byte is not yet published is left out without an error; it appears when
    // the directory is read again after more data.
    if (endOffset > m_PublishedBytes)
        return;
    WebStreamDirectoryEntry entry;
    entry.name = name;
    entry.endOffset = endOffset;
    entry.blocks = &m_PublishedBlocks;
    entry.startOffset = startOffset;
    m_Directory.push_back(std::move(entry));
}

void WebStreamMemoryDecompressor::Finish()
{
    // Only the decoder and its output buffer are released; the decoded blocks stay for the files
    // that the directory lists.
    FreeDecoder();
}

// --- Streams -------------------------------------------------------------------------------------

Mutex& GetWebStreamLock()
{
    return GetWebStreamList().lock;
}

size_t GetUpdatedWebStreamCount()
{
    WebStreamList& list = GetWebStreamList();
    Mutex::AutoLock lock(list.lock);
    return list.streams.Count();
}

size_t GetSpareWebStreamChunkCount()
{
    SpareChunkPool& pool = GetSpareChunkPool();
    Mutex::AutoLock lock(pool.lock);
    return pool.buffers.size();
}

WebStream::WebStream(const char* cacheName, uint32_t cacheVersion) : WebStream(cacheName, cacheVersion, false) {}

// A null cache name selects decoding into memory, any other the cache writer. With decodeOnCaller
// no thread is started, and the decoding happens in WaitForDecompressionAndUpdate.
WebStream::WebStream(const char* cacheName, uint32_t cacheVersion, bool decodeOnCaller)
    : m_ListNode(this), m_DecodeOnCaller(decodeOnCaller)
{
    if (cacheName != nullptr)
        m_Decompressor = CreateWebStreamCacheWriter(cacheName, cacheVersion);
    else
        m_Decompressor = new WebStreamMemoryDecompressor();

    {
        WebStreamList& list = GetWebStreamList();
        Mutex::AutoLock lock(list.lock);
        list.streams.PushBack(m_ListNode);
    }

    // The thread starts last, when the decompressor it uses exists. If either is missing, the
    // stream counts as complete with an error, so that nobody waits for it.
    if (m_Decompressor == nullptr || (!m_DecodeOnCaller && !m_Thread.Run(DecompressionThread, this)))
    {
        m_Error.store(kWebStreamOutOfMemoryError, std::memory_order_release);
        m_Complete.store(true, std::memory_order_release);
    }
}

WebStream::~WebStream()
{
    // The thread uses the decompressor and the queue, so it must have ended before either is torn
    // down. Chunks it did not reach go back to the pool.
    m_StopRequested.store(true, std::memory_order_release);
    m_Thread.WaitForExit();
    delete m_Decompressor;
    m_Decompressor = nullptr;
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (const Chunk& chunk : m_Queue)
            ReturnChunkBuffer(chunk.buffer);
        m_Queue.clear();
    }
    Mutex::AutoLock lock(GetWebStreamLock());
    m_ListNode.RemoveFromList();
}

void WebStream::Retain()
{
    Mutex::AutoLock lock(GetWebStreamLock());
    m_ReferenceCount++;
}

void WebStream::Release()
{
    // The destructor takes this same lock again and waits for the thread while it is held. The
    // lock must therefore allow re-entry, and the decompression thread must not need it.
    Mutex::AutoLock lock(GetWebStreamLock());
    m_ReferenceCount--;
    if (m_ReferenceCount <= 0)
        delete this;
}

// Copies the bytes, so the caller may reuse its memory on return. Calls must not overlap, or the
// order of the data would be lost. A call without bytes may still mark the end through `last`.
void WebStream::AddData(const void* bytes, size_t count, bool last)
{
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    while (count > 0 && source != nullptr)
    {
        // Continue filling the queue's last chunk when it has room, else start a new one. The
        // chunk is out of the queue while it is filled, so the thread never sees it half written.
        Chunk chunk{0, nullptr};
        {
            Mutex::AutoLock lock(m_QueueLock);
            if (!m_Queue.empty() && m_Queue.back().used < size_t(kWebStreamChunkSize))
            {
                chunk = m_Queue.back();
                m_Queue.pop_back();
            }
        }
        if (chunk.buffer == nullptr)
            chunk.buffer = TakeChunkBuffer();

        // With chunks of 100 bytes and a last chunk holding 70, 50 new bytes are split: 30 fill
        // that chunk and 20 begin the next.
        const size_t piece = std::min(size_t(kWebStreamChunkSize) - chunk.used, count);
        std::memcpy(chunk.buffer + chunk.used, source, piece);
        chunk.used += piece;
        source += piece;
        count -= piece;

        Mutex::AutoLock lock(m_QueueLock);
        m_Queue.push_back(chunk);
    }
    // Set after the last chunk is queued: a pass that sees the flag also finds all the data in the
    // queue.
    if (last)
        m_AllDataReceived.store(true, std::memory_order_release);
}

void* WebStream::DecompressionThread(void* self)
{
    static_cast<WebStream*>(self)->RunDecompression();
    return nullptr;
}

void WebStream::StopWithError(const char* message)
{
    // The first message is kept, and it is stored before the stop request, so whoever sees the
    // request finds the reason as well.
    const char* expected = nullptr;
    m_Error.compare_exchange_strong(expected, message, std::memory_order_acq_rel);
    m_StopRequested.store(true, std::memory_order_release);
}

void WebStream::ProcessChunk(const Chunk& chunk)
{
    const uint8_t* data = chunk.buffer;
    size_t count = chunk.used;
    if (!IsHeaderParsed())
    {
        // The header must lie in the first chunk.
        WebStreamHeader header;
        if (ParseWebStreamHeader(header, data, data + count) != kWebStreamHeaderComplete)
        {
            StopWithError(kWebStreamHeaderError);
            return;
        }
        // The header is stored before the flag, since owners on other threads read it as soon as
        // the flag is set. It is not changed afterwards.
        m_Header = std::move(header);
        m_HeaderParsed.store(true, std::memory_order_release);
        // The rest of the first chunk is body: of 1000 bytes with a header of 60, 940 go to the
        // decompressor. Later chunks are body throughout.
        data += m_Header.headerSize;
        count -= m_Header.headerSize;
    }

    m_Decompressor->Decompress(data, count);
    if (const char* error = m_Decompressor->GetError())
    {
        StopWithError(error);
        return;
    }
    // Counted only after the chunk was decoded, so the progress reports bytes worked through
    // rather than bytes queued.
    m_BodyBytesReceived.fetch_add(uint32_t(count), std::memory_order_acq_rel);
}

void WebStream::RunDecompression()
{
    while (!m_StopRequested.load(std::memory_order_acquire))
    {
        // Read once per pass: the last chunk may be taken before it is full only when all data
        // was in before the pass began.
        const bool allReceived = m_AllDataReceived.load(std::memory_order_acquire);
        while (!m_StopRequested.load(std::memory_order_acquire))
        {
            Chunk chunk{0, nullptr};
            {
                Mutex::AutoLock lock(m_QueueLock);
                // While data still arrives only full chunks are taken, because AddData may yet add
                // to the last one.
                if (!m_Queue.empty() && (m_Queue.front().used == size_t(kWebStreamChunkSize) || allReceived))
                {
                    chunk = m_Queue.front();
                    m_Queue.pop_front();
                }
            }
            if (chunk.buffer == nullptr)
                break;
            ProcessChunk(chunk);
            ReturnChunkBuffer(chunk.buffer);
        }
        if (m_StopRequested.load(std::memory_order_acquire))
            break;

        if (allReceived)
        {
            if (!IsHeaderParsed()) // nothing arrived at all
                StopWithError(kWebStreamHeaderError);
            else if (!m_Decompressor->HasReadProperties())
                StopWithError(kWebStreamPropertiesError);
            else if (m_Decompressor->GetDecodedBytes() == m_Decompressor->GetUncompressedSize())
            {
                // Finish runs only when the decoded length matches the stored size. It can fail
                // too, so its error is checked before the stream is reported complete.
                m_Decompressor->Finish();
                if (const char* error = m_Decompressor->GetError())
                    StopWithError(error);
            }
            else
                StopWithError(kWebStreamBadLengthError);
            break;
        }
        Thread::Sleep(0.05);
    }
    // Complete also after a failure, so that owners waiting for the end are released.
    m_Complete.store(true, std::memory_order_release);
}

// The owner's half of the work: compares the decoder's progress with the level table and makes
// finished levels usable. It does nothing before the header is parsed or after an error.
void WebStream::Update()
{
    if (GetError() != nullptr || !IsHeaderParsed())
        return;
    const int levelCount = int(m_Header.levels.size());
    if (m_LevelsReady < levelCount)
    {
        // Levels whose data the decoder has reached, from the first not yet ready.
        WebStreamMemoryDecompressor* memory = m_Decompressor->WritesIntoCache()
                                                  ? nullptr
                                                  : static_cast<WebStreamMemoryDecompressor*>(m_Decompressor);
        // Reached levels are judged by the published total, not by a later one, so their data is
        // certain to be in the published blocks.
        const uint32_t decoded = memory != nullptr ? memory->Publish() : m_Decompressor->GetDecodedBytes();
        int reached = m_LevelsReady;
        // With levels ending at 100, 300 and 500 and 350 bytes decoded, two levels are reached.
        while (reached < levelCount && m_Header.levels[reached].uncompressedEnd <= decoded)
            reached++;
        if (reached == m_LevelsReady)
            return;

        if (memory != nullptr)
        {
            // The directory is read from the first block: it must lie within it.
            const std::vector<uint8_t*>& blocks = memory->GetBlocks();
            const uint8_t* first = blocks.empty() ? nullptr : blocks[0];
            if (!memory->ReadWebStreamDirectory(first, std::min<uint32_t>(decoded, kWebStreamBlockSize)))
            {
                // Owners learn of the failure through the stream's message.
                StopWithError(memory->GetError());
                return;
            }
            // Set after the directory was read, so a level is not reported ready while its files
            // cannot be found. A cached stream, below, waits until it is complete before its
            // levels count.
            m_LevelsReady = reached;
        }
        else if (IsComplete())
            m_LevelsReady = reached;
        else
            return;
        m_ReadyToStart = uint32_t(m_LevelsReady) >= m_Header.levelsNeeded;
    }
    else
        m_ReadyToStart = true;

    if (m_LevelsReady >= levelCount)
    {
        // Nothing is left to update, so the stream leaves the list and UpdateWebStreams no longer
        // visits it.
        Mutex::AutoLock lock(GetWebStreamLock());
        m_ListNode.RemoveFromList();
    }
}

void WebStream::WaitForDecompressionAndUpdate()
{
    // All data is in, so the single pass decodes it and ends without polling.
    if (m_DecodeOnCaller && !IsComplete() && IsAllDataReceived())
        RunDecompression();
    // A threaded stream blocks here until its data was marked as all received and decoded, or it
    // failed. The thread that feeds AddData must therefore not wait before giving the last piece.
    m_Thread.WaitForExit();
    Update();
}

const std::vector<WebStreamDirectoryEntry>& WebStream::GetDirectory() const
{
    // Stands in when no decompressor could be made, so the returned reference is valid in that
    // case too.
    static const std::vector<WebStreamDirectoryEntry> kNoEntries;
    return m_Decompressor != nullptr ? m_Decompressor->GetDirectory() : kNoEntries;
}

float WebStream::GetProgressForLevel(int levelIndex) const
{
    // Before the header is parsed there are no levels, so any index is reported as out of range.
    const int levelCount = IsHeaderParsed() ? int(m_Header.levels.size()) : 0;
    if (levelIndex < 0 || levelIndex >= levelCount)
    {
        ErrorString("GetProgressForLevel level index is out of range");
        return 0.0f;
    }
    if (levelIndex < m_LevelsReady)
        return 1.0f;
    const uint32_t compressedEnd = m_Header.levels[levelIndex].compressedEnd;
    if (compressedEnd == 0)
        return 1.0f;
    // With 50 body bytes worked through and a level ending at 200 the progress is 0.25. The clamp
    // is needed because the count goes on past the level's end.
    const float progress = float(GetBodyBytesReceived()) / float(compressedEnd);
    return std::clamp(progress, 0.0f, 1.0f);
}

float WebStream::GetProgress() const
{
    if (!IsHeaderParsed())
        return 0.0f;
    // Handled apart because levelsNeeded - 1 would give the index -1.
    if (m_Header.levelsNeeded == 0)
        return 1.0f;
    return GetProgressForLevel(int(m_Header.levelsNeeded) - 1);
}

void UpdateWebStreams()
{
    WebStreamList& list = GetWebStreamList();
    // Held for the whole pass, so Release cannot delete a stream that is being updated. Update
    // takes the same lock again when a stream leaves the list.
    Mutex::AutoLock lock(list.lock);
    // A stream may leave the list while it is updated: step on before updating it.
    ListNode* node = list.streams.First();
    while (node != list.streams.End())
    {
        ListNode* next = node->GetNext();
        static_cast<OwnedListNode<WebStream>*>(node)->GetOwner()->Update();
        node = next;
    }
}
