/*
 * Runs a small HTTP/1.1 server on the loopback address, so that tests can ask for chosen
 * responses, including slow, truncated and stalled ones. Start opens the listening socket and the
 * accept thread; AcceptLoop gives an accepted client its own thread, where Serve reads one
 * request, records it, gets a response from Answer and sends it. Handlers, folder, recorded
 * requests, connection list and stop flag are shared between these threads under m_Lock. A
 * finished thread only marks its Connection; ReapFinished or Stop joins and deletes it. Url needs
 * a successful Start first, while routes can be set before or after.
 */
#include "Tests/HttpServer/TestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr size_t kMaxHeaderBytes = 65536;
constexpr size_t kMaxBodyBytes = size_t(512) << 20;

// The casts to uint8_t matter: std::tolower is undefined for negative values, which a signed char
// holds for bytes above 127. The size test comes first because std::equal reads as many characters
// from b as a has.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

std::string Trim(const std::string& text)
{
    // Text made only of spaces and tabs has no begin; returning early keeps npos out of substr,
    // which would throw.
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A percent sign without two hex digits after it is kept as it stands. "a%20b+c" becomes
        // "a b c", while "50%" stays "50%". Plus turns into a space for file names too, as Answer
        // decodes them here.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0)
        {
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        }
        else
            out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

// Splits before decoding, so an encoded %26 or %3D ends up inside a key or value instead of
// dividing it. "a=1&b&a=2" gives a="2" and b="": a repeated key keeps its last value, and a key
// without an equals sign gets an empty one.
std::map<std::string, std::string> ParseQuery(const std::string& query)
{
    std::map<std::string, std::string> result;
    size_t start = 0;
    while (start <= query.size() && !query.empty())
    {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t equals = pair.find('=');
        if (!pair.empty())
            result[PercentDecode(pair.substr(0, equals))] = equals == std::string::npos ? "" : PercentDecode(pair.substr(equals + 1));
        // When the last pair ends at query.size(), start becomes one more than the size and the
        // loop stops. A trailing "&" leaves start equal to the size, giving one empty pair that is
        // skipped.
        start = end + 1;
    }
    return result;
}

// The whole text must be a decimal number in range: "12" gives 12, while "", "12x" and an
// overflowing value give the fallback. errno is cleared first because strtoll sets it on overflow
// but leaves it alone on success.
long long ToNumber(const std::string& text, long long fallback)
{
    if (text.empty())
        return fallback;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return (errno != 0 || *end != '\0') ? fallback : value;
}

const char* ReasonPhrase(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Codes outside the list still produce a complete status line, such as "HTTP/1.1 418
        // Status".
        default: return "Status";
    }
}

// Expects a name that is already percent-decoded, since an encoded "%2e%2e" would not match "..".
// Subfolders such as "a/b.txt" pass; any name containing two dots in a row is refused, even
// "a..b".
bool IsSafeFileName(const std::string& name)
{
    return !name.empty() && name.find("..") == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos && name[0] != '/';
}

TestHttpResponse NotFound()
{
    TestHttpResponse response;
    response.status = 404;
    response.body = "not found";
    return response;
}
} // namespace

// The first matching header wins. A missing header and one with an empty value both return an
// empty string.
std::string TestHttpRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name))
            return value;
    return std::string();
}

// Builds the body a test should expect from /bytes/<size>. Serve fills its pieces from the same
// GeneratedByte by offset, so the two agree whatever the piece size.
std::string TestHttpServer::GeneratedBytes(uint64_t size)
{
    std::string bytes(size_t(size), '\0');
    for (uint64_t i = 0; i < size; ++i)
        bytes[size_t(i)] = char(GeneratedByte(i));
    return bytes;
}

TestHttpServer::~TestHttpServer()
{
    Stop();
}

bool TestHttpServer::Start()
{
    // Stopping first makes Start usable as a restart; on a server that is not running it returns
    // at once.
    Stop();
    int listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
    {
        std::perror("TestHttpServer: socket");
        return false;
    }
    int yes = 1;
    setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below for Url.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The chain ends at the first failure and pipe2 comes last, so on the error path no pipe is
    // open and the listening socket is the one descriptor to close.
    if (bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listenSocket, 64) != 0 ||
        getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(m_WakePipe, O_CLOEXEC) != 0)
    {
        std::perror("TestHttpServer: listen");
        close(listenSocket);
        return false;
    }
    m_Port = ntohs(address.sin_port);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Stopping = false;
    }
    m_ListenSocket = listenSocket;
    m_AcceptThread = std::thread(&TestHttpServer::AcceptLoop, this);
    return true;
}

void TestHttpServer::Stop()
{
    // m_ListenSocket doubles as the running flag, so a second Stop, or the destructor after Stop,
    // does nothing.
    if (m_ListenSocket < 0)
        return;
    std::vector<Connection*> connections;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Setting the flag and shutting the sockets down under one lock leaves no gap: a client
        // accepted later sees m_Stopping in AcceptLoop and is closed there. The shutdown wakes
        // threads blocked in recv or send.
        m_Stopping = true;
        for (Connection* connection : m_Connections)
            if (connection->socket >= 0)
                shutdown(connection->socket, SHUT_RDWR);
    }
    // Wakes Serve threads that sit in Pause, which a socket shutdown does not reach.
    m_StopSignal.notify_all();
    // The byte is not read back, so the pipe stays readable and poll in AcceptLoop returns even if
    // it is entered after this write.
    char wake = 1;
    (void)!write(m_WakePipe[1], &wake, 1);
    m_AcceptThread.join();
    {
        // With the accept thread joined, nothing adds connections any more. The list is moved out
        // so that the joins below run without m_Lock, which the Serve threads need in order to
        // finish; holding it here would deadlock.
        std::lock_guard<std::mutex> guard(m_Lock);
        connections.swap(m_Connections);
    }
    for (Connection* connection : connections)
    {
        connection->thread.join();
        delete connection;
    }
    close(m_ListenSocket);
    close(m_WakePipe[0]);
    close(m_WakePipe[1]);
    m_ListenSocket = -1;
    m_WakePipe[0] = m_WakePipe[1] = -1;
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

void TestHttpServer::SetRoute(const std::string& path, const TestHttpResponse& response)
{
    // The lambda keeps its own copy of the response and returns a fresh copy per request, so query
    // options applied in Answer do not carry over to later requests.
    SetHandler(path, [response](const TestHttpRequest&) { return response; });
}

void TestHttpServer::SetHandler(const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Handlers[path] = std::move(handler);
}

void TestHttpServer::ServeFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Folder = folder;
}

std::vector<TestHttpRequest> TestHttpServer::GetRequests() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Requests;
}

size_t TestHttpServer::GetConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_ConnectionCount;
}

void TestHttpServer::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Requests.clear();
    m_ConnectionCount = 0;
}

void TestHttpServer::ReapFinished()
{
    std::vector<Connection*> finished;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Moves the unfinished connections to the front, then cuts off the rest. Serve sets the
        // finished flag under the same lock as its last step, so the joins below wait only for a
        // thread that is about to exit.
        auto middle = std::partition(m_Connections.begin(), m_Connections.end(), [](Connection* c) { return !c->finished; });
        finished.assign(middle, m_Connections.end());
        m_Connections.erase(middle, m_Connections.end());
    }
    for (Connection* connection : finished)
    {
        connection->thread.join();
        delete connection;
    }
}

void TestHttpServer::AcceptLoop()
{
    for (;;)
    {
        // The one-second timeout lets finished threads be reaped when no client connects. The wake
        // pipe is checked before the listening socket, so stopping takes precedence over a waiting
        // client.
        pollfd fds[2] = {{m_ListenSocket, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        ReapFinished();
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int client = accept4(m_ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int yes = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        std::lock_guard<std::mutex> guard(m_Lock);
        // Stop may have made its shutdown pass between accept4 and this lock. Such a client would
        // miss that pass and could block its thread, and Stop's join, indefinitely.
        if (m_Stopping)
        {
            close(client);
            return;
        }
        Connection* connection = new Connection;
        connection->socket = client;
        ++m_ConnectionCount;
        m_Connections.push_back(connection);
        connection->thread = std::thread(&TestHttpServer::Serve, this, connection);
    }
}

bool TestHttpServer::SendAll(int socket, const char* data, size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. send may take part of the data, hence the loop.
        ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Returns true when the full time passed and false when the server is stopping. A negative time
// waits for Stop however long that takes. The wait releases m_Lock, so other connections carry on.
bool TestHttpServer::Pause(int milliseconds)
{
    std::unique_lock<std::mutex> guard(m_Lock);
    if (milliseconds < 0)
    {
        m_StopSignal.wait(guard, [this] { return m_Stopping; });
        return false;
    }
    return !m_StopSignal.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_Stopping; });
}

TestHttpResponse TestHttpServer::Answer(const TestHttpRequest& request)
{
    Handler handler;
    std::string folder;
    {
        // Copies the handler and folder so the lock is free while the handler runs: it may call
        // GetRequests or SetHandler without deadlock. Handlers can run on several connection
        // threads at once, so state they share needs its own protection.
        std::lock_guard<std::mutex> guard(m_Lock);
        // Handlers match the exact path, without the query and still percent-encoded, and take
        // precedence over the built-in paths below.
        auto found = m_Handlers.find(request.path);
        if (found != m_Handlers.end())
            handler = found->second;
        folder = m_Folder;
    }
    TestHttpResponse response;
    if (handler)
        response = handler(request);
    else if (request.path.rfind("/bytes/", 0) == 0)
    {
        // "/bytes/1000" asks for 1000 generated bytes; an empty or malformed number becomes -1 and
        // gives a 404.
        long long size = ToNumber(request.path.substr(7), -1);
        if (size < 0)
            return NotFound();
        response.generatedSize = uint64_t(size);
    }
    else if (request.path.rfind("/files/", 0) == 0)
    {
        std::string name = PercentDecode(request.path.substr(7));
        if (folder.empty() || !IsSafeFileName(name))
            return NotFound();
        response.filePath = folder + "/" + name;
        if (!std::ifstream(response.filePath, std::ios::binary))
            return NotFound();
    }
    else if (request.path == "/echo")
    {
        response.body = request.method + " " + request.target + "\n";
        for (const auto& [name, value] : request.headers)
            response.body += name + ": " + value + "\n";
        response.body += "\n" + request.body;
    }
    else if (request.path == "/redirect")
    {
        auto to = request.query.find("to");
        response.status = 302;
        response.headers.emplace_back("Location", Url(to != request.query.end() ? to->second : "/"));
    }
    else
        return NotFound();

    const auto& q = request.query;
    auto option = [&q](const char* name) -> std::string {
        auto found = q.find(name);
        return found != q.end() ? found->second : std::string();
    };
    // Query options override what a handler set; an absent or malformed option keeps the present
    // value. The early NotFound returns above skip this, so "?status=200" does not change their
    // 404.
    response.status = int(ToNumber(option("status"), response.status));
    response.chunked = ToNumber(option("chunked"), response.chunked) != 0;
    response.chunkSize = size_t(std::max(1LL, ToNumber(option("chunk"), (long long)response.chunkSize)));
    response.delayMilliseconds = int(ToNumber(option("delay"), response.delayMilliseconds));
    response.cutAfter = ToNumber(option("cut"), response.cutAfter);
    response.omitContentLength = ToNumber(option("nolength"), response.omitContentLength) != 0;
    response.stall = ToNumber(option("stall"), response.stall) != 0;
    return response;
}

void TestHttpServer::Serve(Connection* connection)
{
    const int client = connection->socket;
    // Ends each path through Serve. Closing the socket and setting it to -1 under the lock keeps
    // Stop from shutting down a descriptor number that has since been reused. After finished is
    // set, the Connection may be deleted once this thread is joined.
    auto finish = [this, connection] {
        std::lock_guard<std::mutex> guard(m_Lock);
        close(connection->socket);
        connection->socket = -1;
        connection->finished = true;
    };

    // The request: header lines up to the blank line, then a body of Content-Length bytes.
    std::string received;
    size_t headerEnd = std::string::npos;
    char buffer[65536];
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos && received.size() < kMaxHeaderBytes)
    {
        ssize_t count = recv(client, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return finish();
        received.append(buffer, size_t(count));
    }
    if (headerEnd == std::string::npos)
        return finish();

    TestHttpRequest request;
    {
        std::string head = received.substr(0, headerEnd);
        // For "GET /a?x=1 HTTP/1.1" the method is "GET", the target "/a?x=1", the path "/a" and
        // the query x="1". A request without header lines has no line end here, and substr then
        // takes the whole head.
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t space1 = requestLine.find(' ');
        size_t space2 = requestLine.find(' ', space1 + 1);
        if (space1 == std::string::npos || space2 == std::string::npos)
            return finish();
        request.method = requestLine.substr(0, space1);
        request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
        size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        if (question != std::string::npos)
            request.query = ParseQuery(request.target.substr(question + 1));
        size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (position < head.size())
        {
            size_t next = head.find("\r\n", position);
            if (next == std::string::npos)
                next = head.size();
            std::string line = head.substr(position, next - position);
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
            position = next + 2;
        }
    }
    // recv may have returned part of the body along with the headers; the loop below fetches what
    // is still missing.
    request.body = received.substr(headerEnd + 4);
    long long contentLength = ToNumber(request.Header("Content-Length"), 0);
    if (contentLength < 0 || uint64_t(contentLength) > kMaxBodyBytes)
        return finish();
    // Clients that send this header may hold the body back until they see the interim reply, so it
    // has to go out before the next recv.
    if (EqualsNoCase(request.Header("Expect"), "100-continue") && request.body.size() < size_t(contentLength))
    {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!SendAll(client, kContinue, sizeof(kContinue) - 1))
            return finish();
    }
    while (request.body.size() < size_t(contentLength))
    {
        ssize_t count = recv(client, buffer, std::min(sizeof(buffer), size_t(contentLength) - request.body.size()), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return finish();
        request.body.append(buffer, size_t(count));
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Recorded before the answer is made, so a test that has received its response finds the
        // request in GetRequests. Requests that break off early are not recorded.
        m_Requests.push_back(request);
    }

    const TestHttpResponse response = Answer(request);

    // The body source: the given text, a file read piece by piece, or generated bytes.
    std::ifstream file;
    uint64_t total = response.body.size();
    if (response.body.empty() && !response.filePath.empty())
    {
        // Opening at the end makes tellg the file size; the seek back is needed before the pieces
        // are read.
        file.open(response.filePath, std::ios::binary | std::ios::ate);
        total = file ? uint64_t(file.tellg()) : 0;
        file.seekg(0);
    }
    else if (response.body.empty())
        total = response.generatedSize;

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
    head += "Connection: close\r\n";
    // Content-Length announces the full total even when cutAfter shortens the body, which is how a
    // client gets to see a truncated transfer.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!response.omitContentLength)
        head += "Content-Length: " + std::to_string(total) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!SendAll(client, head.data(), head.size()))
        return finish();
    // With 1000 bytes and cutAfter 100, 100 bytes are sent. A stall without a cut sends the
    // headers and no body; with a cut, it hangs after that many bytes.
    const uint64_t limit = response.cutAfter >= 0 ? std::min<uint64_t>(total, uint64_t(response.cutAfter))
                                                  : (response.stall ? 0 : total);
    const size_t pieceSize = std::max<size_t>(1, response.chunkSize);
    std::vector<char> piece(pieceSize);
    uint64_t sent = 0;
    bool first = true;
    while (sent < limit)
    {
        // The delay falls between pieces, not before the first: 1000 bytes in pieces of 250 with a
        // delay of 100 make three pauses, about 300 ms.
        if (!first && response.delayMilliseconds > 0 && !Pause(response.delayMilliseconds))
            return finish();
        first = false;
        const size_t count = size_t(std::min<uint64_t>(pieceSize, limit - sent));
        if (!response.body.empty())
            std::memcpy(piece.data(), response.body.data() + sent, count);
        else if (file.is_open())
            file.read(piece.data(), std::streamsize(count));
        else
            for (size_t i = 0; i < count; ++i)
                piece[i] = char(GeneratedByte(sent + i));
        if (response.chunked)
        {
            // The chunk size is written in hexadecimal, so 250 bytes start with "fa". Sixteen
            // digits, the line end and the terminator fit well within 32 bytes.
            char prefix[32];
            int length = std::snprintf(prefix, sizeof(prefix), "%zx\r\n", count);
            if (!SendAll(client, prefix, size_t(length)) || !SendAll(client, piece.data(), count) || !SendAll(client, "\r\n", 2))
                return finish();
        }
        else if (!SendAll(client, piece.data(), count))
            return finish();
        sent += count;
    }
    if (response.stall)
    {
        // Keeps the socket open and silent, so the client sees neither more data nor an end, until
        // Stop wakes this thread.
        Pause(-1);
        return finish();
    }
    // Any cutAfter of 0 or more leaves out the final empty chunk, even one past the end of the
    // body, so a chunked client sees an unfinished transfer.
    if (response.chunked && response.cutAfter < 0)
        SendAll(client, "0\r\n\r\n", 5);
    // Sends the end of the stream but keeps receiving. Closing with unread input can make TCP
    // reset the connection and discard data the client has not read yet. The loop below ends when
    // the client closes or Stop shuts the socket down.
    shutdown(client, SHUT_WR);
    // Let the client read everything before the socket closes.
    while (recv(client, buffer, sizeof(buffer), 0) > 0)
    {
    }
    finish();
}
