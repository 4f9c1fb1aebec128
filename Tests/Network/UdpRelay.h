#pragma once
// A UDP relay on 127.0.0.1 for tests of what travels on the wire: a client sends to the relay's
// port, the relay passes each datagram on to the server and the server's answers back to the
// client, and keeps a copy of each. A test may change, drop or repeat a datagram on its way.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NetTestRelay
{

class UdpRelay
{
public:
    enum Direction
    {
        kToServer,
        kToClient,
    };
    struct Datagram
    {
        Direction direction;
        std::vector<unsigned char> bytes;
    };
    // Sees each datagram (and may change it) before it goes on; answers how many copies go on.
    using Filter = std::function<int(Direction, std::vector<unsigned char>&)>;

    explicit UdpRelay(uint16_t serverPort)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&own), sizeof(own));
        socklen_t length = sizeof(own);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&own), &length);
        m_Port = ntohs(own.sin_port);
        m_Server.sin_family = AF_INET;
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Server.sin_port = htons(serverPort);
        m_Running = true;
        m_Thread = std::thread([this] { Run(); });
    }
    ~UdpRelay()
    {
        m_Running = false;
        m_Thread.join();
        close(m_Socket);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    uint16_t Port() const { return m_Port; }
    void SetFilter(Filter filter)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Filter = std::move(filter);
    }
    std::vector<Datagram> Seen() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }
    // Sends a datagram again, as if it had just arrived.
    void Inject(Direction direction, const std::vector<unsigned char>& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        SendOn(direction, bytes);
    }

    // Whether bytes hold text at any bit offset (bit streams write strings at any offset).
    static bool Holds(const std::vector<unsigned char>& bytes, const std::string& text)
    {
        for (int shift = 0; shift < 8; ++shift)
        {
            std::vector<unsigned char> shifted(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i)
            {
                unsigned next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
                shifted[i] = static_cast<unsigned char>((bytes[i] << shift) | (shift > 0 ? next >> (8 - shift) : 0));
            }
            if (std::search(shifted.begin(), shifted.end(), text.begin(), text.end()) != shifted.end())
                return true;
        }
        return false;
    }
    bool AnyHolds(const std::string& text) const
    {
        for (const Datagram& datagram : Seen())
        {
            if (Holds(datagram.bytes, text))
                return true;
        }
        return false;
    }

private:
    void Run()
    {
        std::vector<unsigned char> buffer(65536);
        while (m_Running)
        {
            pollfd wait{m_Socket, POLLIN, 0};
            if (poll(&wait, 1, 2) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            ssize_t received =
                recvfrom(m_Socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (received < 0)
                continue;
            std::vector<unsigned char> bytes(buffer.begin(), buffer.begin() + received);
            std::lock_guard<std::mutex> lock(m_Mutex);
            Direction direction = kToServer;
            if (from.sin_addr.s_addr == m_Server.sin_addr.s_addr && from.sin_port == m_Server.sin_port)
                direction = kToClient;
            else
                m_Client = from;
            int copies = m_Filter ? m_Filter(direction, bytes) : 1;
            m_Seen.push_back({direction, bytes});
            for (int i = 0; i < copies; ++i)
                SendOn(direction, bytes);
        }
    }
    void SendOn(Direction direction, const std::vector<unsigned char>& bytes)
    {
        const sockaddr_in& to = direction == kToServer ? m_Server : m_Client;
        sendto(m_Socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    int m_Socket = -1;
    uint16_t m_Port = 0;
    sockaddr_in m_Server{};
    sockaddr_in m_Client{};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    Filter m_Filter;
    std::vector<Datagram> m_Seen;
};

}  // namespace NetTestRelay
