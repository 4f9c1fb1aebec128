#pragma once
// Web streams: the container in which downloaded games, levels and asset bundles travel. A header
// (signature, versions, level table) is followed by one LZMA-compressed body holding a directory
// and the stream's files back to back. A WebStream takes the bytes as they arrive, decompresses
// them on a thread of its own, into 102400-byte memory blocks or (through the cache writer) into
// the download cache, and lets the main thread see per-level progress and, level by level, the
// directory of contained files.
//
// Threads: any producer thread feeds a stream (AddData); its decompression thread decodes; the
// main thread updates it (Update, UpdateWebStreams) and reads progress, readiness, the directory
// and the error message.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/IntrusiveList.h"

enum
{
    kWebStreamBlockSize = 102400,        // decoded data lives in blocks of this size
    kWebStreamChunkSize = 131072,        // compressed input is queued in chunks of this size
    kWebStreamOutputBufferSize = 262144, // one decoding step produces at most this many bytes
    kWebStreamMaxSpareChunks = 4,        // chunk buffers kept for reuse, process-wide
    kWebStreamPropertiesSize = 13,       // 5 LZMA property bytes and the 8-byte uncompressed size
};

// The fixed texts a stream or a decompressor leaves as its error message.
inline constexpr char kWebStreamHeaderError[] = "Invalid Korvu Web File (Can't parse header).";
inline constexpr char kWebStreamPropertiesError[] = "Invalid Korvu Web File (Couldn't Decode Properties).";
inline constexpr char kWebStreamDecompressionError[] = "Invalid Korvu Web File (Decompression Failure).";
inline constexpr char kWebStreamDirectoryError[] = "Invalid Korvu Web File (Can't read Directory).";
inline constexpr char kWebStreamBadLengthError[] = "Bad file length.";
inline constexpr char kWebStreamOutOfMemoryError[] = "Could not allocate decompress buffer.";

// --- Header ------------------------------------------------------------------------------------

struct WebStreamLevel
{
    uint32_t compressedEnd = 0;   // compressed body bytes up to the end of the level's data
    uint32_t uncompressedEnd = 0; // decompressed bytes up to the end of the level's data
};

// The header as stored (every integer 32-bit big-endian, strings NUL-terminated), after the
// "KorvuWeb" signature.
struct WebStreamHeader
{
    uint32_t streamVersion = 0;
    std::string firstVersion;  // kept, not checked
    std::string secondVersion; // kept, not checked
    uint32_t unusedValue = 0;  // kept, not used
    uint32_t headerSize = 0;   // bytes from the start of the stream to the compressed body
    uint32_t levelsNeeded = 0; // levels that must be ready before the content can start
    std::vector<WebStreamLevel> levels;
    uint32_t completeSize = 0; // stored from stream version 2 on; 0 before
    bool parsed = false;
};

enum
{
    kWebStreamHeaderComplete = 0,
    kWebStreamHeaderIncomplete = 1, // the data ends before the header (or before header size bytes)
    kWebStreamHeaderInvalid = 2,    // wrong signature, levels needed above the level count, or a
                                    // header size that ends inside the header fields
};

// Parses the header from the bytes [begin, end). Returns one of the values above; the record is
// filled (and marked parsed) only on kWebStreamHeaderComplete. Safe on any bytes.
int ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end);

// --- Decompressors -----------------------------------------------------------------------------

// One file of the stream's decompressed data.
struct WebStreamDirectoryEntry
{
    std::string name;
    uint32_t endOffset = 0; // offset + size, from the start of the decompressed data
    // The memory decompressor's block list (blocks of kWebStreamBlockSize bytes) that holds the
    // file; null when the stream writes into the cache.
    const std::vector<uint8_t*>* blocks = nullptr;
    uint32_t startOffset = 0;
};

struct WebStreamLzmaDecoder; // the LZMA decoder state (liblzma), private to the implementation

// Decodes the compressed body and hands the decoded bytes on. The decoding itself (Decompress)
// runs on the stream's decompression thread. The counters only grow; the main thread reads them
// without a lock.
class WebStreamDecompressor
{
public:
    WebStreamDecompressor();
    WebStreamDecompressor(const WebStreamDecompressor&) = delete;
    WebStreamDecompressor& operator=(const WebStreamDecompressor&) = delete;

    // Delivers count decoded bytes, which are at the start of GetOutputBuffer(). GetDecodedBytes()
    // is still the decompressed position of the first of them; it grows by count afterwards.
    virtual void Write(uint32_t count) = 0;
    // Called by ReadWebStreamDirectory for each complete directory entry.
    virtual void AddDirectoryEntry(const std::string& name, uint32_t startOffset, uint32_t endOffset) = 0;
    virtual ~WebStreamDecompressor();
    // Called once on the decompression thread after the last byte, when the decoded total equals
    // the uncompressed size.
    virtual void Finish() = 0;
    // True for the cache writer, false for the memory decompressor.
    virtual bool WritesIntoCache() const = 0;

    // Decoder input: the next piece of the compressed body (the first piece starts with the 13
    // property and size bytes). Nothing happens once an error message is set.
    void Decompress(const uint8_t* data, size_t count);

    // Reads the directory from the start of the decompressed data (length bytes available):
    // empties the entry list, then hands every entry to AddDirectoryEntry. On a malformed or
    // truncated directory, or an entry that does not lie within the uncompressed size, sets
    // kWebStreamDirectoryError and returns false.
    bool ReadWebStreamDirectory(const uint8_t* data, size_t length);

    const char* GetError() const { return m_Error.load(std::memory_order_acquire); }
    // Keeps the first message: later failures do not replace it.
    void SetError(const char* message);

    bool HasReadProperties() const { return m_PropertiesRead.load(std::memory_order_acquire); }
    // From the body's size field (its low 4 bytes); valid once the properties are read.
    uint32_t GetUncompressedSize() const { return m_UncompressedSize; }
    uint32_t GetDecodedBytes() const { return m_Decoded.load(std::memory_order_acquire); }
    const std::vector<WebStreamDirectoryEntry>& GetDirectory() const { return m_Directory; }

protected:
    uint8_t* GetOutputBuffer() { return m_OutputBuffer; }
    // Frees the LZMA decoder state and the output buffer (after the last byte).
    void FreeDecoder();

    std::vector<WebStreamDirectoryEntry> m_Directory;

private:
    bool ReadProperties(const uint8_t*& data, size_t& count);

    WebStreamLzmaDecoder* m_Decoder = nullptr; // allocated with the properties
    uint32_t m_UncompressedSize = 0;
    std::atomic<uint32_t> m_Decoded{0};
    uint8_t* m_OutputBuffer = nullptr; // kWebStreamOutputBufferSize bytes
    std::atomic<bool> m_PropertiesRead{false};
    std::atomic<const char*> m_Error{nullptr};
};

// Decompresses into memory blocks of kWebStreamBlockSize bytes; the blocks live as long as the
// decompressor and are what the persistent manager reads the stream's files from. A block is
// allocated when the first decoded byte lands in it, so a stream that claims a large size
// without the data to fill it takes no memory for it.
//
// The decoding thread owns the block array; the main thread sees the blocks through a published
// copy (Publish, GetBlocks), so that the list given to the persistent manager never changes
// under it.
class WebStreamMemoryDecompressor : public WebStreamDecompressor
{
public:
    WebStreamMemoryDecompressor() = default;
    ~WebStreamMemoryDecompressor() override;

    void Write(uint32_t count) override;
    // Keeps only entries whose data was decoded completely when the blocks were last published.
    void AddDirectoryEntry(const std::string& name, uint32_t startOffset, uint32_t endOffset) override;
    void Finish() override;
    bool WritesIntoCache() const override { return false; }

    // Main thread: takes in the blocks decoded so far; returns the decoded byte count they hold.
    uint32_t Publish();
    // Main thread: uncompressed size / kWebStreamBlockSize + 1 entries once anything was decoded
    // and published (empty before); every block that holds published data is allocated, later
    // ones may be null.
    const std::vector<uint8_t*>& GetBlocks() const { return m_PublishedBlocks; }
    uint32_t GetPublishedBytes() const { return m_PublishedBytes; }

private:
    // Decoding thread side.
    uint8_t** m_BlockArray = nullptr;
    uint32_t m_BlockCount = 0;
    std::atomic<uint32_t> m_BlocksAllocated{0}; // blocks 0 .. n-1 exist
    // Main thread side.
    std::vector<uint8_t*> m_PublishedBlocks;
    uint32_t m_PublishedBytes = 0;
};

// Creates the decompressor that writes a stream into the download cache under (cache name,
// cache version). Defined with the cache writer (WebStreamCacheWriter.cpp).
WebStreamDecompressor* CreateWebStreamCacheWriter(const char* cacheName, uint32_t cacheVersion);

// --- Streams -----------------------------------------------------------------------------------

class WebStream
{
public:
    // Sets up the stream with the memory decompressor, or the cache writer when cacheName is not
    // null, starts the decompression thread and adds the stream to the global list. The creator
    // then sets the thread's priority, takes a reference (Retain) and feeds data.
    WebStream(const char* cacheName, uint32_t cacheVersion);
    // As above, but with decodeOnCaller no thread is started: the creator feeds every byte
    // (AddData with last set) and WaitForDecompressionAndUpdate decodes them on the calling thread.
    // For callers that have the whole stream at hand and load many (the fuzz targets).
    WebStream(const char* cacheName, uint32_t cacheVersion, bool decodeOnCaller);
    WebStream(const WebStream&) = delete;
    WebStream& operator=(const WebStream&) = delete;

    // Reference counting under the web stream lock; the last Release destroys the stream (it
    // stops and joins the decompression thread first).
    void Retain();
    void Release();

    // Appends bytes to the chunk queue (any thread); last marks all data received.
    void AddData(const void* bytes, size_t count, bool last);

    // Main thread: levels whose data is decoded become ready, in order (with the memory
    // decompressor once the directory is re-read from the first block, with the cache writer once
    // the stream is complete). Nothing happens once the stream has an error.
    void Update();
    // Main thread: waits for the decompression thread to end (all data must have been fed), then
    // updates. Other threads wait for IsComplete() instead.
    void WaitForDecompressionAndUpdate();

    // 0 to 1. An index outside the level table logs an error and gives 0.
    float GetProgressForLevel(int levelIndex) const;
    // The progress of level (levels needed - 1) once the header is parsed; 0 before.
    float GetProgress() const;

    const char* GetError() const { return m_Error.load(std::memory_order_acquire); }
    int GetLevelsReady() const { return m_LevelsReady; }
    bool IsReadyToStart() const { return m_ReadyToStart; }
    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    // The header record; read it only once IsHeaderParsed().
    const WebStreamHeader& GetHeader() const { return m_Header; }
    // Decompression finished (with or without error) after the last byte.
    bool IsComplete() const { return m_Complete.load(std::memory_order_acquire); }
    bool IsAllDataReceived() const { return m_AllDataReceived.load(std::memory_order_acquire); }
    uint32_t GetBodyBytesReceived() const { return m_BodyBytesReceived.load(std::memory_order_acquire); }
    int GetReferenceCount() const { return m_ReferenceCount; }

    WebStreamDecompressor* GetDecompressor() const { return m_Decompressor; }
    // The decompressor's directory: for the memory decompressor, the files of the ready levels
    // (main thread); the cache writer fills it on the decompression thread, so read it only once
    // the stream is complete.
    const std::vector<WebStreamDirectoryEntry>& GetDirectory() const;
    Thread& GetThread() { return m_Thread; }

    // The asset bundle loaded from this stream (0 when none), recorded by the bundle loader.
    int32_t GetAssetBundleInstanceID() const { return m_AssetBundleInstanceID; }
    void SetAssetBundleInstanceID(int32_t instanceID) { m_AssetBundleInstanceID = instanceID; }

private:
    ~WebStream();

    struct Chunk
    {
        size_t used;
        uint8_t* buffer; // kWebStreamChunkSize bytes
    };

    static void* DecompressionThread(void* self);
    void RunDecompression();
    void ProcessChunk(const Chunk& chunk);
    void StopWithError(const char* message);

    int m_LevelsReady = 0;
    int m_ReferenceCount = 0;
    std::atomic<uint32_t> m_BodyBytesReceived{0};
    bool m_ReadyToStart = false;
    std::atomic<bool> m_HeaderParsed{false};
    std::atomic<bool> m_StopRequested{false};
    std::atomic<bool> m_AllDataReceived{false};
    std::atomic<bool> m_Complete{false};
    std::atomic<const char*> m_Error{nullptr};
    WebStreamHeader m_Header;
    Thread m_Thread;
    WebStreamDecompressor* m_Decompressor = nullptr;
    std::deque<Chunk> m_Queue;
    Mutex m_QueueLock;
    OwnedListNode<WebStream> m_ListNode;
    int32_t m_AssetBundleInstanceID = 0;
    bool m_DecodeOnCaller = false;
};

// Updates every stream of the global list (once per frame, from the player loop); a stream whose
// levels are all ready leaves the list.
void UpdateWebStreams();
// Guards the global list, reference counts and stream destruction.
Mutex& GetWebStreamLock();
// Streams in the global list (still being updated).
size_t GetUpdatedWebStreamCount();
// Chunk buffers kept in the process-wide spare pool.
size_t GetSpareWebStreamChunkCount();
