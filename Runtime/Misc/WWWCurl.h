#pragma once
// WWWCurl: the download transfer behind WWW::Create. One libcurl easy transfer runs on a thread of
// its own (HTTP, HTTPS and file:// URLs, redirects followed within HTTP and HTTPS). Every received
// byte lands in one growing buffer; when the first bytes are a web stream, they are also handed to
// a WebStream as they arrive.
//
// Requests refused at creation are done at once with their error. A transfer that fails (refused
// connection, answer cut short, cancelled, a body larger than a download may hold) ends with
// libcurl's result and error text. The HTTP status plays no part: the body of an error status
// arrives as ordinary data.
//
// Cancel and the last release stop a running transfer at once, also while it waits for a server that
// sends nothing: the destructor then waits only for libcurl to let go of the connection, never for
// the network.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Misc/WWW.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

// The user agent every transfer sends.
extern const char kWWWUserAgent[];
// Announced sizes (Content-Length, the transfer's total, a web stream's header) reserve at most this
// much at once: a lying server gets no larger buffer than the bytes it really sends.
constexpr size_t kWWWMaxAnnouncedReservation = size_t(256) << 20;
// Response header text beyond this fails the transfer.
constexpr size_t kWWWMaxResponseHeaderBytes = size_t(1) << 20;
// A body beyond this (announced or received) fails the transfer and frees its data: the most a
// script's byte array can hold (its length is an int), far above any real bundle.
constexpr size_t kWWWMaxBodyBytes = (size_t(1) << 31) - 1;

// Seconds left at the mean rate since start: the remaining bytes over done / max(elapsed, 0.1 s);
// infinite while nothing has arrived.
double EstimateDownloadTimeLeft(double done, double total, double startTime, double now);

class WWWCurl : public WWW
{
public:
    WWWCurl(bool cacheStream, int cacheVersion);
    ~WWWCurl() override;

    // Validates the request and starts the transfer thread; false when refused (the object is then
    // done with its error).
    bool StartDownload(const char* url, const void* postData, int64_t postLength, const WWWHeaders& headers);
    // Lowers the body limit (kWWWMaxBodyBytes) before StartDownload, so that tests reach it.
    void SetMaxBodySizeForTests(size_t bytes) { m_MaxBodySize = bytes; }

    void Retain() override;
    void Release() override;
    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() const override;
    size_t GetSize() override;
    size_t GetPartialSize() const override;
    double GetETA() const override;
    void LockPartialData() override;
    void UnlockPartialData() override;
    void Cancel() override;
    bool IsDone() const override;
    float GetProgress() const override;
    float GetUploadProgress() const override;
    const char* GetError() override;
    std::string GetUrl() const override { return m_Url; }
    std::string GetResponseHeaders() override;
    bool HasDownloadedOrMayBlock() override;
    void BlockUntilDone() override;
    WWWType GetType() const override { return kWWWTypeDirect; }
    void SetThreadPriority(int priority) override;

    // 0 success (or still running), -1 refused at creation, else libcurl's result code.
    int GetResultCode() const { return m_Result.load(std::memory_order_acquire); }

private:
    static void* ThreadEntry(void* self);
    int PerformRequest();
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                                int64_t uploaded);
    static size_t HeaderCallback(char* line, size_t size, size_t count, void* self);
    // Runs the easy handle through a multi handle of its own, so that Abort can wake it from its
    // wait on the network; libcurl's result code.
    int RunTransfer(void* curl);
    // Sets the abort flag and wakes a transfer that waits on the network.
    void Abort();
    // Appends n bytes; false (logged) when the buffer cannot grow or the body passes its limit.
    bool AppendData(const uint8_t* data, size_t n);
    // Fails the transfer for a body of more than m_MaxBodySize bytes and frees the data.
    void FailTooLarge();
    // Under the partial-data lock: grows the buffer to at least capacity bytes.
    bool Reserve(size_t capacity);
    // Under the partial-data lock (or alone): frees the buffer.
    void FreeData();
    void FeedWebStream(bool final);
    void Refuse(const char* text);
    void SetErrorText(const char* text);
    bool TransferFailed() const;

    // Guards the buffer's address and capacity, the response header text and the web stream feed.
    mutable Mutex m_PartialDataLock;
    uint8_t* m_Data = nullptr;
    size_t m_Capacity = 0;
    bool m_DataMapped = false; // large buffers are mapped memory (see Reserve)
    std::atomic<size_t> m_Size{0};
    std::atomic<int64_t> m_ExpectedSize{0};

    // The error text: written by the transfer thread before it publishes a failure result, or by the
    // main thread (Cancel) under the lock; read once a failure is published.
    Mutex m_ErrorLock;
    char m_ErrorText[256] = {};
    char m_WebStreamErrorText[256] = {};

    std::atomic<bool> m_Abort{false};
    // The running transfer's multi handle, which Abort wakes; guarded by m_WakeLock.
    void* m_Multi = nullptr;
    Mutex m_WakeLock;
    size_t m_MaxBodySize = kWWWMaxBodyBytes;
    std::atomic<float> m_Progress{0.0f};
    std::atomic<float> m_UploadProgress{0.0f};
    std::atomic<double> m_TimeLeft;
    double m_StartTime = 0.0;

    std::vector<uint8_t> m_PostData;
    int64_t m_PostLength = -1;
    size_t m_PostPosition = 0;
    WWWHeaders m_Headers;

    // Transfer thread side of the web stream feed.
    bool m_HeadExamined = false;
    size_t m_BytesFed = 0;

    Thread m_Thread;
    Mutex m_JoinLock;
    std::string m_Url;
    std::atomic<int> m_Result{0};
    std::atomic<bool> m_Refused{false};

    std::atomic<int> m_ReferenceCount{0};
};
