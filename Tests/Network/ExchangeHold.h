#pragma once
// Key exchanges held open against a secure server on 127.0.0.1, as an attacker who means to fill
// its table of waiting exchanges holds them: from each of several loopback addresses (127.x.y.z)
// and ports, a client key that completes the cookie round trip and then never connects. Each port
// sends its key again every interval (with a new cookie as soon as one comes), so that an exchange
// the server ended is made again at once. Runs on a thread of its own until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Tests/Network/KeyFlood.h"

namespace NetTestRelay
{

class ExchangeHold
{
public:
    ExchangeHold(uint16_t serverPort, const std::vector<std::string>& addresses, int portsPerAddress,
                 int intervalMs)
        : m_IntervalMs(intervalMs)
    {
        m_Server.sin_family = AF_INET;
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Server.sin_port = htons(serverPort);
        std::mt19937 random(78);
        for (const std::string& address : addresses)
        {
            for (int i = 0; i < portsPerAddress; ++i)
            {
                Holder holder;
                holder.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                sockaddr_in own{};
                own.sin_family = AF_INET;
                inet_pton(AF_INET, address.c_str(), &own.sin_addr);
                m_AllBound = m_AllBound && holder.socket >= 0 &&
                             bind(holder.socket, reinterpret_cast<const sockaddr*>(&own), sizeof(own)) == 0;
                holder.key = ClientKeyDatagram(random);
                m_Holders.push_back(std::move(holder));
            }
        }
        m_Thread = std::thread([this] { Run(); });
    }
    ~ExchangeHold()
    {
        m_Running = false;
        m_Thread.join();
        for (const Holder& holder : m_Holders)
        {
            if (holder.socket >= 0)
                close(holder.socket);
        }
    }
    ExchangeHold(const ExchangeHold&) = delete;
    ExchangeHold& operator=(const ExchangeHold&) = delete;

    bool AllBound() const { return m_AllBound; }
    size_t Ports() const { return m_Holders.size(); }
    // Ports whose last answer was an offer for their key: the exchanges they hold.
    int GetHeld() const { return m_Held; }
    // Exchanges the server made for them: offers that differ from the port's offer before.
    int GetMade() const { return m_Made; }

private:
    struct Holder
    {
        int socket = -1;
        std::vector<unsigned char> key;
        std::vector<unsigned char> offer;
        bool held = false;
    };

    void Run()
    {
        std::vector<pollfd> waits;
        for (const Holder& holder : m_Holders)
            waits.push_back(pollfd{holder.socket, POLLIN, 0});
        auto nextRound = std::chrono::steady_clock::now();
        while (m_Running)
        {
            const bool round = std::chrono::steady_clock::now() >= nextRound;
            if (round)
                nextRound += std::chrono::milliseconds(m_IntervalMs);
            for (Holder& holder : m_Holders)
            {
                if (Read(holder) || round)
                    sendto(holder.socket, holder.key.data(), holder.key.size(), 0,
                           reinterpret_cast<const sockaddr*>(&m_Server), sizeof(m_Server));
            }
            poll(waits.data(), waits.size(), 5);
        }
    }
    // Takes the holder's answers: true when a new cookie came, which its key must carry at once.
    bool Read(Holder& holder)
    {
        bool cookie = false;
        unsigned char answer[2048];
        ssize_t length;
        while ((length = recv(holder.socket, answer, sizeof(answer), 0)) >= 0)
        {
            if (length != 45)
                continue;
            if (std::memcmp(answer, "KvNc", 4) == 0)
            {
                std::memcpy(holder.key.data() + 37, answer + 5, 8);
                cookie = true;
                SetHeld(holder, false);
            }
            else if (std::memcmp(answer, "KvNS", 4) == 0 && std::memcmp(answer + 5, holder.key.data() + 5, 8) == 0)
            {
                const std::vector<unsigned char> offer(answer, answer + length);
                if (offer != holder.offer)
                    ++m_Made;
                holder.offer = offer;
                SetHeld(holder, true);
            }
        }
        return cookie;
    }
    void SetHeld(Holder& holder, bool held)
    {
        if (holder.held != held)
            m_Held += held ? 1 : -1;
        holder.held = held;
    }

    std::vector<Holder> m_Holders;
    sockaddr_in m_Server{};
    int m_IntervalMs;
    bool m_AllBound = true;
    std::atomic<bool> m_Running{true};
    std::atomic<int> m_Held{0};
    std::atomic<int> m_Made{0};
    std::thread m_Thread;
};

}  // namespace NetTestRelay
