#pragma once
// A UDP relay on 127.0.0.1 for tests of what travels on the wire: a client sends to the relay's
// port, the relay passes each datagram on to the server and the server's answers back to the
// client, and keeps a copy of each. A test may change, drop or repeat a datagram on its way, send
// one of its own from the relay's port (as if from the client, or from the server), and hand the
// client's datagrams to another server from then on. UdpSocket is a bare socket on a loopback
// address, for tests that play a remote system datagram by datagram.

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
    // Sees each datagram (and may change it) before it goes on; answers how many copies go on. It
    // may call Inject and SetServer, whose datagrams and change go before the filtered one.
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
        m_Servers.push_back(m_Server);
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
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Filter = std::move(filter);
    }
    // The client's datagrams go to the server on this port of 127.0.0.1 from now on; what any
    // server the relay served sends still goes to the client.
    void SetServer(uint16_t serverPort)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Server.sin_port = htons(serverPort);
        m_Servers.push_back(m_Server);
    }
    std::vector<Datagram> Seen() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Seen;
    }
    // Sends a datagram again, as if it had just arrived.
    void Inject(Direction direction, const std::vector<unsigned char>& bytes)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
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
            std::lock_guard<std::recursive_mutex> lock(m_Mutex);
            Direction direction = kToServer;
            for (const sockaddr_in& server : m_Servers)
            {
                if (from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port)
                    direction = kToClient;
            }
            if (direction == kToServer)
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
    std::vector<sockaddr_in> m_Servers;
    sockaddr_in m_Client{};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
    // Recursive: a filter, called with the lock held, may inject datagrams and change the server.
    mutable std::recursive_mutex m_Mutex;
    Filter m_Filter;
    std::vector<Datagram> m_Seen;
};

// A UDP socket bound to a port of a loopback address (any free port for 0).
class UdpSocket
{
public:
    explicit UdpSocket(const char* address = "127.0.0.1", uint16_t port = 0)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        inet_pton(AF_INET, address, &own.sin_addr);
        own.sin_port = htons(port);
        m_Bound = bind(m_Socket, reinterpret_cast<sockaddr*>(&own), sizeof(own)) == 0;
        socklen_t length = sizeof(own);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&own), &length);
        m_Address = own;
    }
    ~UdpSocket()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool IsBound() const { return m_Bound; }
    // The bound address and port, in network byte order.
    uint32_t Host() const { return m_Address.sin_addr.s_addr; }
    uint16_t Port() const { return ntohs(m_Address.sin_port); }
    void SendTo(uint16_t port, const std::vector<unsigned char>& bytes, const char* address = "127.0.0.1") const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        inet_pton(AF_INET, address, &to.sin_addr);
        to.sin_port = htons(port);
        sendto(m_Socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    // The datagrams that wait in the socket now, without waiting for more.
    std::vector<std::vector<unsigned char>> ReceiveWaiting() const
    {
        std::vector<std::vector<unsigned char>> all;
        std::vector<unsigned char> buffer(65536);
        for (;;)
        {
            ssize_t received = recv(m_Socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received < 0)
                break;
            all.emplace_back(buffer.begin(), buffer.begin() + received);
        }
        return all;
    }

private:
    int m_Socket = -1;
    bool m_Bound = false;
    sockaddr_in m_Address{};
};

}  // namespace NetTestRelay
