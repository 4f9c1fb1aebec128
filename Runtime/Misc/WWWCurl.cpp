/*
 * Runs one transfer on a thread of its own and publishes its bytes while they arrive.
 * StartDownload checks and copies the request, then ThreadEntry runs PerformRequest and
 * RunTransfer, whose libcurl callbacks append to one buffer and pass the new bytes to a web
 * stream. m_PartialDataLock covers moves of the buffer, the header text and the feeding of the
 * stream; m_WakeLock covers the multi handle, m_JoinLock the waits for the thread. The result code
 * is stored after the error text, and a started download counts as done only once its thread has
 * ended.
 */
#include "Runtime/Misc/WWWCurl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <limits>
#include <sys/mman.h>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "PlatformDependent/Win/TimeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

const char kWWWUserAgent[] = "KorvuPlayer/3.4.0f5 (https://www.korvu.example/)";

namespace
{
const char kCancelledText[] = "WWW request was cancelled";
const char kTooLargeFormat[] = "WWW: the download is larger than %zu bytes, the most a download may hold, and was stopped";
constexpr long kReceiveBufferSize = 512 * 1024;
// Buffers from this size on are mapped memory in huge pages where the system has them: touching a
// fresh 100 MB buffer page by page costs more than its transfer over the loopback device.
constexpr size_t kMappedBufferSize = size_t(4) << 20;
// Mapped capacities are rounded up to a multiple of this.
constexpr size_t kHugePageSize = size_t(2) << 20;

// Cuts the text to 255 bytes and always ends it with a zero, whatever its length.
void CopyText(char (&target)[256], const char* text)
{
    const size_t length = strnlen(text, sizeof(target) - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// libcurl's process-wide set-up, once, before the first transfer (it is not thread-safe itself).
bool InitialiseCurl()
{
    // A function-local static is initialised exactly once, even when several threads get here
    // together. The outcome is kept: after a failure every later download is refused.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

// The proxy as it may be logged: without user information.
std::string ProxyForLog(const std::string& proxy)
{
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos)
        return proxy;
    const size_t scheme = proxy.find("://");
    const size_t hostStart = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
    return proxy.substr(0, hostStart) + proxy.substr(at + 1);
}

// The announced length of a "Content-Length:" header line (the name exactly so); -1 otherwise.
int64_t ParseContentLength(const char* line, size_t length)
{
    static const char kName[] = "Content-Length:";
    const size_t nameLength = sizeof(kName) - 1;
    if (length <= nameLength || std::memcmp(line, kName, nameLength) != 0)
        return -1;
    size_t i = nameLength;
    while (i < length && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    int64_t value = 0;
    size_t digits = 0;
    for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
    {
        // The bound leaves room for one more digit: a value that passes can be multiplied by 10
        // and have 9 added without overflow. A longer number counts as no length at all.
        if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
            return -1;
        value = value * 10 + (line[i] - '0');
    }
    // Parsing stops at the first character that is not a digit, so the line end does no harm:
    // "Content-Length: 120" gives 1, 12, 120. A line without digits gives -1, not 0.
    return digits > 0 ? value : -1;
}
} // namespace

// Divides the bytes left by the average rate since the start. With 25 of 100 bytes after 5 seconds
// the rate is 5, and 75 / 5 gives 15 seconds. The lower bound of 0.1 seconds keeps the first calls
// from dividing by zero time; with nothing received yet the rate is 0 and the result infinite.
double EstimateDownloadTimeLeft(double done, double total, double startTime, double now)
{
    const double elapsed = std::max(now - startTime, 0.1);
    const float rate = float(done / elapsed);
    return float(std::max(total - done, 0.0) / rate);
}

WWW* WWW::Create(const char* url, const void* postData, int64_t postLength, const WWWHeaders& headers,
                 bool cacheStream, int cacheVersion)
{
    WWWCurl* download = new WWWCurl(cacheStream, cacheVersion);
    // The return value is not needed: a refused download carries its error and reports itself
    // done.
    download->StartDownload(url, postData, postLength, headers);
    return download;
}

// Until the first progress report with a known total, the time left is infinite.
WWWCurl::WWWCurl(bool cacheStream, int cacheVersion) : m_TimeLeft(std::numeric_limits<double>::infinity())
{
    m_CacheStream = cacheStream;
    m_CacheVersion = cacheVersion;
}

WWWCurl::~WWWCurl()
{
    // Nobody can read the data any more: a transfer still running is stopped, not waited for.
    Abort();
    {
        Mutex::AutoLock lock(m_JoinLock);
        // Abort has to come first, or this would wait for the whole transfer. The buffer may be
        // freed only after the thread has ended, since the callbacks write into it.
        m_Thread.WaitForExit();
    }
    FreeData();
}

// Memory from mmap and from realloc must go back the way it came, which m_DataMapped records. With
// the fields reset, the buffer is empty and can grow again from nothing.
void WWWCurl::FreeData()
{
    if (m_DataMapped)
        munmap(m_Data, m_Capacity);
    else
        std::free(m_Data);
    m_Data = nullptr;
    m_Capacity = 0;
    m_DataMapped = false;
}

// Ends a download whose thread never ran, so the values a thread would leave behind are set here.
// The nonzero result is what makes GetError return the text.
void WWWCurl::Refuse(const char* text)
{
    CopyText(m_ErrorText, text);
    m_Progress.store(1.0f);
    m_UploadProgress.store(1.0f);
    m_TimeLeft.store(0.0);
    m_Refused.store(true);
    m_Result.store(-1, std::memory_order_release);
}

bool WWWCurl::StartDownload(const char* url, const void* postData, int64_t postLength, const WWWHeaders& headers)
{
    m_StartTime = GetTimeSinceStartup();
    m_Url = url != nullptr ? url : "";
    if (url == nullptr)
    {
        Refuse("Error when creating request. The URL is missing.");
        return false;
    }
    // These checks run before the thread exists, so a refusal needs no lock.
    if (postData == nullptr && postLength > 0)
    {
        Refuse("Internal error when creating request. Post data is NULL but length is larger than 0");
        return false;
    }
    if (postLength < 0 && !headers.empty())
    {
        Refuse("Error when creating request. GET request with custom headers is not supported.");
        return false;
    }
    if (postData != nullptr && postLength == 0)
    {
        Refuse("Error when creating request. POST request with a zero-sized post buffer is not supported.");
        return false;
    }
    // Headers and body are copied, because the thread reads them after this call has returned and
    // the caller may have freed its own.
    m_Headers = headers;
    if (postData != nullptr && postLength > 0)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(postData);
        m_PostData.assign(bytes, bytes + postLength);
        // Set only for a real body; PerformRequest chooses POST by this value being 0 or more.
        m_PostLength = postLength;
    }
    if (!InitialiseCurl())
    {
        Refuse("Error when creating request. The transfer library could not be initialised.");
        return false;
    }
    // A priority set before the start is applied by the thread itself.
    m_Thread.SetPriority(GetThreadPriority());
    // The thread reads the request fields from here on, so they must be complete by now.
    if (!m_Thread.Run(&WWWCurl::ThreadEntry, this))
    {
        Refuse("Error when creating request. The download thread could not be started.");
        return false;
    }
    return true;
}

void* WWWCurl::ThreadEntry(void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    const int result = download.PerformRequest();
    {
        Mutex::AutoLock lock(download.m_ErrorLock);
        // Last choice for the text: one set while the transfer ran comes first, then libcurl's
        // detailed message, then this general one for the code.
        if (result != CURLE_OK && download.m_ErrorText[0] == '\0')
            CopyText(download.m_ErrorText, curl_easy_strerror(CURLcode(result)));
    }
    download.m_Progress.store(1.0f);
    download.m_UploadProgress.store(1.0f);
    download.m_TimeLeft.store(0.0);
    // Stored after the error text, so that a reader who sees a failure code also finds its text.
    download.m_Result.store(result, std::memory_order_release);
    // Only a complete body gets the final mark. The thread is still running here, so IsDone cannot
    // report true before the stream has its last bytes.
    if (result == CURLE_OK && !download.m_Abort.load())
        download.FeedWebStream(true);
    return nullptr;
}

int WWWCurl::PerformRequest()
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return 1;

    // libcurl writes into this buffer until the handle is cleaned up, so it has to live as long as
    // the handle.
    char curlError[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, m_Url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WWWCurl::WriteCallback);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // Keeps libcurl from using signals, for instance for lookup timeouts; those do not work in a
    // process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Fewer, larger writes: the default of 16 KB costs a call and a lock per piece.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    if (m_PostLength >= 0)
    {
        m_PostPosition = 0;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_PostLength));
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &WWWCurl::ReadCallback);
        // Written into the map, so a "Content-Length" given by the caller is replaced by the real
        // body size.
        m_Headers["Content-Length"] = std::to_string(m_PostLength);
    }
    for (const auto& [name, value] : m_Headers)
    {
        // A header may not smuggle in further lines.
        if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        {
            ErrorStringMsg("WWW: the request header '%s' holds a line break and is not sent", name.c_str());
            continue;
        }
        const std::string line = name + ": " + value;
        // On a failed append the old list stays valid: overwriting headerList with null would lose
        // the headers collected so far.
        if (curl_slist* extended = curl_slist_append(headerList, line.c_str()))
            headerList = extended;
    }
    if (headerList != nullptr)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // libcurl calls the progress callback only when this option is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WWWCurl::ProgressCallback);
    // With redirects, the headers of each response pass through HeaderCallback and are collected
    // in the same text.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kWWWUserAgent);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WWWCurl::HeaderCallback);
    // Only these schemes, and a redirect never leads from the web to a local file.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A stopped transfer does not wait for a name lookup still under way.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    if (const char* proxy = std::getenv("KORVU_PROXYSERVER"))
    {
        PrintLog("Setting up proxyserver from KORVU_PROXYSERVER environment variable. Setting to: %s\n",
                 ProxyForLog(proxy).c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
    }

    const int result = RunTransfer(curl);
    curl_easy_cleanup(curl);
    // The handle refers to this list without copying it, so it is freed after the handle.
    curl_slist_free_all(headerList);
    // A text set while the transfer ran (cancelled, too large) says more than libcurl's.
    Mutex::AutoLock lock(m_ErrorLock);
    if (result != CURLE_OK && curlError[0] != '\0' && m_ErrorText[0] == '\0')
        CopyText(m_ErrorText, curlError);
    return result;
}

// Drives the single handle through the multi interface, because a waiting multi handle can be
// woken from another thread, while curl_easy_perform would notice an abort only at its next
// callback.
int WWWCurl::RunTransfer(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
    {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    {
        Mutex::AutoLock lock(m_WakeLock);
        // From here on Abort can wake the transfer. An abort that came earlier found no handle,
        // but its flag is seen below before the first wait.
        m_Multi = multi;
    }
    // The loop of curl_easy_perform, with the abort flag looked at after every wake-up.
    CURLcode result = CURLE_OK;
    for (;;)
    {
        int running = 0;
        CURLMcode code = curl_multi_perform(multi, &running);
        // Looked at before the abort flag, so a transfer that ended in this very pass keeps its
        // own result.
        if (code == CURLM_OK && running == 0)
        {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        if (code == CURLM_OK && m_Abort.load())
        {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits for network activity, a wake-up or one second. A wake-up sent between the flag
        // check and this call is not lost: libcurl then returns from the poll at once.
        if (code == CURLM_OK)
            code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (code != CURLM_OK)
        {
            result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
            break;
        }
    }
    {
        Mutex::AutoLock lock(m_WakeLock);
        // Cleared under the lock before the clean-up, so that Abort cannot wake a handle that is
        // already destroyed.
        m_Multi = nullptr;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return int(result);
}

void WWWCurl::Abort()
{
    // The flag goes first: a transfer woken before it was set would find nothing to do and wait
    // again.
    m_Abort.store(true);
    Mutex::AutoLock lock(m_WakeLock);
    if (m_Multi != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(m_Multi));
}

size_t WWWCurl::WriteCallback(char* data, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort.load())
        return CURL_WRITEFUNC_ERROR;
    // Divides instead of multiplying, so the test itself cannot overflow.
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
        return CURL_WRITEFUNC_ERROR;
    const size_t n = size * count;
    // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
    // AppendData may already have left a more exact text.
    if (!download.AppendData(reinterpret_cast<const uint8_t*>(data), n))
        return 0;
    download.FeedWebStream(false);
    return n;
}

// Grows the buffer to at least the given capacity and never shrinks it. The address may change, so
// the callers hold m_PartialDataLock. On failure the old buffer and its contents stay as they
// were.
bool WWWCurl::Reserve(size_t capacity)
{
    if (capacity <= m_Capacity)
        return true;
    // Never reached with mapped memory: a mapping holds at least kMappedBufferSize bytes, so a
    // smaller request has already returned above. That keeps realloc away from a mapped pointer.
    if (capacity < kMappedBufferSize)
    {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(m_Data, capacity));
        if (grown == nullptr)
            return false;
        m_Data = grown;
        m_Capacity = capacity;
        return true;
    }
    if (capacity > std::numeric_limits<size_t>::max() - kHugePageSize)
        return false;
    // Rounds up to whole huge pages: 5 MiB becomes 6 MiB. The check above keeps the sum from
    // overflowing.
    const size_t rounded = (capacity + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    void* grown = MAP_FAILED;
    // An existing mapping is enlarged, or moved by changing page tables, without copying its
    // bytes. Only the step from the heap to the first mapping needs a copy.
    if (m_DataMapped)
        grown = mremap(m_Data, m_Capacity, rounded, MREMAP_MAYMOVE);
    else
    {
        grown = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown != MAP_FAILED)
        {
            // Only this thread changes the size: it is stable here.
            if (m_Data != nullptr)
                std::memcpy(grown, m_Data, m_Size.load(std::memory_order_relaxed));
            std::free(m_Data);
        }
    }
    if (grown == MAP_FAILED)
        return false;
    // Only a hint, so its result is not looked at: without huge pages the memory works just as
    // well, but slower.
    madvise(grown, rounded, MADV_HUGEPAGE);
    m_Data = static_cast<uint8_t*>(grown);
    m_Capacity = rounded;
    m_DataMapped = true;
    return true;
}

// Runs on the transfer thread alone, the only one that changes size and capacity, so both may be
// read here without the lock.
bool WWWCurl::AppendData(const uint8_t* data, size_t n)
{
    // The size never passes the limit, so that neither sum below overflows.
    const size_t size = m_Size.load(std::memory_order_relaxed);
    if (n > m_MaxBodySize - size)
    {
        FailTooLarge();
        return false;
    }
    if (size + n > m_Capacity)
    {
        Mutex::AutoLock lock(m_PartialDataLock);
        // An announced length is reserved in one step, but no more than the cap: a header alone
        // must not claim unlimited memory.
        size_t target = size_t(std::min<int64_t>(m_ExpectedSize.load(), int64_t(kWWWMaxAnnouncedReservation)));
        if (target == 0)
        {
            WebStream* stream = GetWebStream();
            // Without an announced length, the web stream's own header may tell the complete size.
            if (stream != nullptr && stream->IsHeaderParsed())
                target = std::min<size_t>(stream->GetHeader().completeSize, kWWWMaxAnnouncedReservation);
        }
        // The target is unknown or too small, so the buffer grows by half plus the new piece:
        // capacity 1000 and 300 new bytes give 1800. Growing in proportion keeps the number of
        // moves small for a long body.
        if (m_Capacity + n > target)
            target = std::min(m_Capacity + m_Capacity / 2 + n, m_MaxBodySize);
        if (!Reserve(std::max(target, size + n)))
        {
            ErrorString("WWW: out of memory");
            return false;
        }
    }
    // Only the address and capacity change under the lock; the size grows once the bytes are there.
    std::memcpy(m_Data + size, data, n);
    m_Size.store(size + n, std::memory_order_release);
    return true;
}

// Takes m_ErrorLock and m_PartialDataLock itself; both callers get here before locking the latter.
// The text set here is kept as the transfer's error, since PerformRequest and ThreadEntry fill in
// only an empty one.
void WWWCurl::FailTooLarge()
{
    char text[256];
    std::snprintf(text, sizeof(text), kTooLargeFormat, m_MaxBodySize);
    ErrorString(text);
    {
        Mutex::AutoLock lock(m_ErrorLock);
        CopyText(m_ErrorText, text);
    }
    Mutex::AutoLock lock(m_PartialDataLock);
    // What had arrived is dropped and the size goes to 0 under the same lock, so a reader never
    // sees a size that belongs to freed memory.
    FreeData();
    m_Size.store(0, std::memory_order_release);
}

// Hands libcurl the body piece by piece. A body of 1000 bytes with room for 600 goes out as 600,
// then 400; the 0 after that marks the end.
size_t WWWCurl::ReadCallback(char* buffer, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort.load())
        return CURL_READFUNC_ABORT;
    // If the product would overflow, the room counts as unlimited, and the bytes left decide.
    const size_t room = count != 0 && size > std::numeric_limits<size_t>::max() / count ? std::numeric_limits<size_t>::max()
                                                                                        : size * count;
    const size_t left = download.m_PostData.size() - std::min(download.m_PostPosition, download.m_PostData.size());
    const size_t n = std::min(room, left);
    std::memcpy(buffer, download.m_PostData.data() + download.m_PostPosition, n);
    download.m_PostPosition += n;
    return n;
}

int WWWCurl::ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                              int64_t uploaded)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort.load())
        return 1;
    // A total of 0 means the length is unknown. Progress then stays where it is until ThreadEntry
    // sets it to 1.
    if (downloadTotal > 0)
    {
        download.m_ExpectedSize.store(downloadTotal);
        download.m_Progress.store(std::clamp(float(double(downloaded) / double(downloadTotal)), 0.0f, 1.0f));
        download.m_TimeLeft.store(EstimateDownloadTimeLeft(double(downloaded), double(downloadTotal),
                                                           download.m_StartTime, GetTimeSinceStartup()));
        // A response with a length is arriving, so the request body counts as sent.
        download.m_UploadProgress.store(1.0f);
    }
    else if (uploadTotal > 0)
        download.m_UploadProgress.store(std::clamp(float(double(uploaded) / double(uploadTotal)), 0.0f, 1.0f));
    return 0;
}

size_t WWWCurl::HeaderCallback(char* line, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort.load() || (count != 0 && size > std::numeric_limits<size_t>::max() / count))
        return CURL_WRITEFUNC_ERROR;
    const size_t n = size * count;
    const int64_t length = ParseContentLength(line, n);
    // An announced length over the limit stops the transfer before any of that body is stored.
    if (length >= 0 && uint64_t(length) > download.m_MaxBodySize)
    {
        download.FailTooLarge();
        return CURL_WRITEFUNC_ERROR;
    }

    // Protects the header text against GetResponseHeaders and the buffer against readers while
    // Reserve may move it.
    Mutex::AutoLock lock(download.m_PartialDataLock);
    if (length >= 0 && size_t(length) > download.m_Capacity)
    {
        download.m_ExpectedSize.store(length);
        // A reservation that fails leaves the buffer as it was; growing later reports the shortage.
        download.Reserve(size_t(std::min<int64_t>(length, int64_t(kWWWMaxAnnouncedReservation))));
    }
    // Stops at a zero byte, should the line hold one.
    const size_t textLength = strnlen(line, n);
    // The limit covers the headers of the whole transfer, redirects included; the 2 stands for the
    // line end added below.
    if (download.m_ResponseHeaders.size() + textLength + 2 > kWWWMaxResponseHeaderBytes)
    {
        ErrorString("WWW: the response headers are too large");
        return CURL_WRITEFUNC_ERROR;
    }
    download.m_ResponseHeaders.append(line, textLength);
    download.m_ResponseHeaders += "\r\n";
    return n;
}

// Called after each piece received and once more, with final set, after a successful transfer. The
// lock is held throughout, so the buffer and its size belong together while the stream takes its
// bytes.
void WWWCurl::FeedWebStream(bool final)
{
    Mutex::AutoLock lock(m_PartialDataLock);
    const size_t size = m_Size.load(std::memory_order_acquire);
    // The start of the data is parsed until it is clearly a web stream or clearly not. While the
    // header is still incomplete neither case applies, and the next piece brings another try.
    if (!m_HeadExamined)
    {
        WebStreamHeader header;
        switch (ParseWebStreamHeader(header, m_Data, m_Data + size))
        {
            case kWebStreamHeaderComplete:
            {
                // Only a caching download names its URL here; a null URL keeps the stream from
                // writing into the cache.
                WebStream* stream = new WebStream(m_CacheStream ? m_Url.c_str() : nullptr, uint32_t(m_CacheVersion));
                stream->GetThread().SetPriority(GetThreadPriority());
                stream->Retain();
                // Published after the priority and the reference are set, since other threads may
                // use the stream from this moment.
                m_WebStream.store(stream, std::memory_order_release);
                m_HeadExamined = true;
                break;
            }
            case kWebStreamHeaderInvalid:
                m_HeadExamined = true;
                break;
            default:
                break;
        }
    }
    // A stream that failed takes nothing more: it would only queue the rest of the body.
    WebStream* stream = GetWebStream();
    if (stream != nullptr && stream->GetError() == nullptr)
    {
        // Hands over just the bytes not fed yet. If the header is complete at 500 bytes, all 500
        // go in; at 800 the next 300 follow. The final call may add no bytes at all and only mark
        // the end.
        stream->AddData(m_Data + m_BytesFed, size - m_BytesFed, final);
        m_BytesFed = size;
    }
}

void WWWCurl::Retain()
{
    m_ReferenceCount.fetch_add(1);
}

void WWWCurl::Release()
{
    // The last release runs the destructor and so waits for the transfer thread to end, on
    // whichever thread it is called.
    if (m_ReferenceCount.fetch_sub(1) <= 1)
        delete this;
}

const uint8_t* WWWCurl::GetData()
{
    // Also returns after a failure; the buffer then holds what arrived before it, or nothing.
    BlockUntilDone();
    return m_Data;
}

const uint8_t* WWWCurl::GetPartialData() const
{
    // Valid only while the caller holds the partial-data lock: the next growth may move the
    // buffer.
    return m_Data;
}

size_t WWWCurl::GetSize()
{
    BlockUntilDone();
    return m_Size.load(std::memory_order_acquire);
}

size_t WWWCurl::GetPartialSize() const
{
    return m_Size.load(std::memory_order_acquire);
}

double WWWCurl::GetETA() const
{
    return IsDone() ? 0.0 : m_TimeLeft.load();
}

void WWWCurl::LockPartialData()
{
    m_PartialDataLock.Lock();
}

void WWWCurl::UnlockPartialData()
{
    m_PartialDataLock.Unlock();
}

void WWWCurl::Cancel()
{
    {
        Mutex::AutoLock lock(m_ErrorLock);
        // Written before the abort, so that the ending transfer finds a text and keeps it. After a
        // successful transfer it stays unseen, because GetError looks at the result code first.
        CopyText(m_ErrorText, kCancelledText);
    }
    if (m_Thread.IsRunning())
        Abort();
}

bool WWWCurl::TransferFailed() const
{
    // An abort counts even when the result is 0: it may have come between the end of the transfer
    // and the final feed, which is then skipped.
    return !m_Thread.IsRunning() && (GetResultCode() != 0 || m_Abort.load());
}

bool WWWCurl::IsDone() const
{
    // A refused download has no thread or stream to ask.
    if (m_Refused.load())
        return true;
    // Never while the transfer runs, also not when the stream has failed: the data still grows.
    if (m_Thread.IsRunning())
        return false;
    if (WebStream* stream = GetWebStream())
    {
        // A transfer that failed never hands the stream its last bytes: it is done all the same.
        return stream->IsComplete() || stream->GetError() != nullptr || TransferFailed();
    }
    return true;
}

float WWWCurl::GetProgress() const
{
    return m_Progress.load();
}

float WWWCurl::GetUploadProgress() const
{
    return m_UploadProgress.load();
}

const char* WWWCurl::GetError()
{
    // A failed transfer outranks an error of the stream, which may merely follow from the missing
    // bytes.
    if (GetResultCode() != 0)
        return m_ErrorText;
    WebStream* stream = GetWebStream();
    const char* streamError = stream != nullptr ? stream->GetError() : nullptr;
    if (streamError == nullptr)
        return nullptr;
    // The text is logged when the data is read: the URL goes without user information or query.
    const std::string text = std::string(streamError) + " URL: " + GetURLForLog(m_Url);
    // Copied into a member, because the caller gets a bare pointer that must outlive this call.
    // The next call writes the same buffer again.
    CopyText(m_WebStreamErrorText, text.c_str());
    return m_WebStreamErrorText;
}

std::string WWWCurl::GetResponseHeaders()
{
    // Returns a copy made under the lock, since the transfer thread may still be appending.
    Mutex::AutoLock lock(m_PartialDataLock);
    return m_ResponseHeaders;
}

bool WWWCurl::HasDownloadedOrMayBlock()
{
    if (const char* error = GetError())
    {
        ErrorStringMsg("You are trying to load data from a www stream which had the following error when "
                       "downloading.\n%s",
                       error);
        return false;
    }
    if (IsDone())
        return true;
    // A local file may be read before it is done: GetData and GetSize wait for the rest.
    if (m_Url.compare(0, 7, "file://") == 0)
        return true;
    ErrorString("You are trying to load data from a www stream which has not completed the download yet.\nYou need "
                "to yield the download or wait until isDone returns true.");
    return false;
}

void WWWCurl::BlockUntilDone()
{
    {
        // Several threads may wait for the same download; the lock lets them join its thread one
        // after the other.
        Mutex::AutoLock lock(m_JoinLock);
        m_Thread.WaitForExit();
    }
    WebStream* stream = GetWebStream();
    // A failed transfer never fed the stream its end: there is nothing to wait for.
    if (stream == nullptr || GetResultCode() != 0 || m_Abort.load())
        return;
    // On the main thread the stream's own wait also does its update work; other threads just look
    // again every 5 ms.
    if (Thread::IsMainThread())
        stream->WaitForDecompressionAndUpdate();
    else
        while (!stream->IsComplete())
            Thread::Sleep(0.005);
}

void WWWCurl::SetThreadPriority(int priority)
{
    // Stores the value first: a stream created later by the transfer thread takes its priority
    // from there.
    WWW::SetThreadPriority(priority);
    m_Thread.SetPriority(priority);
}
