#pragma once
// Client keys of the secure handshake as a flooder sends them: ClientKeyDatagram makes one, and
// KeyFlood sends them to a server on 127.0.0.1 from many source ports, each port a fresh random key
// with no cookie every interval, on a thread of its own until it is destroyed (what a flooder who
// keeps no state sends). It reads and counts what comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace NetTestRelay
{

// A client key datagram ("KvNs", 45 bytes): a key of random bytes, and the cookie (zero bytes: none).
inline std::vector<unsigned char> ClientKeyDatagram(std::mt19937& random, uint64_t cookie = 0)
{
    std::vector<unsigned char> key(45, 0);
    std::memcpy(key.data(), "KvNs", 4);
    key[4] = 1;
    for (size_t i = 5; i < 37; ++i)
        key[i] = static_cast<unsigned char>(random());
    std::memcpy(key.data() + 37, &cookie, 8);
    return key;
}

class KeyFlood
{
public:
    KeyFlood(int port, int sources, int intervalMs) : m_Port(port), m_IntervalMs(intervalMs)
    {
        for (int i = 0; i < sources; ++i)
        {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0)
                m_Sockets.push_back(fd);
        }
        m_Thread = std::thread([this] { Run(); });
    }
    ~KeyFlood()
    {
        m_Running = false;
        m_Thread.join();
        for (int fd : m_Sockets)
            close(fd);
    }
    KeyFlood(const KeyFlood&) = delete;
    KeyFlood& operator=(const KeyFlood&) = delete;

    int GetSent() const { return m_Sent; }
    // Datagrams that came back, and those of them that were 45-byte cookies ("KvNc").
    int GetAnswers() const { return m_Answers; }
    int GetCookies() const { return m_Cookies; }

private:
    void Run()
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(uint16_t(m_Port));
        std::mt19937 random(72);
        while (m_Running)
        {
            for (int fd : m_Sockets)
            {
                const std::vector<unsigned char> key = ClientKeyDatagram(random);
                if (sendto(fd, key.data(), key.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) ==
                    ssize_t(key.size()))
                    ++m_Sent;
                // The answers are read, so that they never fill the socket.
                unsigned char answer[2048];
                ssize_t length;
                while ((length = recv(fd, answer, sizeof(answer), MSG_DONTWAIT)) >= 0)
                {
                    ++m_Answers;
                    if (length == 45 && std::memcmp(answer, "KvNc", 4) == 0)
                        ++m_Cookies;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_IntervalMs));
        }
    }

    std::vector<int> m_Sockets;
    int m_Port;
    int m_IntervalMs;
    std::atomic<bool> m_Running{true};
    std::atomic<int> m_Sent{0};
    std::atomic<int> m_Answers{0};
    std::atomic<int> m_Cookies{0};
    std::thread m_Thread;
};

}  // namespace NetTestRelay
