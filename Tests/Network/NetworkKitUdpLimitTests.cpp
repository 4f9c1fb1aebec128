// The UDP transport takes in messages up to the largest it allows and drops larger ones with a
// line, before ENet gathers their fragments. The sender here is a plain ENet host, which sends what
// a kit peer would refuse to.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/NetworkKit/UdpMessageLimit.h"
#include "Tests/Network/NetworkKitTestSupport.h"

using namespace NetKit;
using namespace NetKitTest;

namespace
{
// An ENet datagram as a host without a sent time writes it: the peer ID, then the commands.
class Datagram
{
public:
    Datagram() { Put16(0x0001); }
    Datagram& Reliable(uint16_t dataLength)
    {
        Header(ENET_PROTOCOL_COMMAND_SEND_RELIABLE);
        Put16(dataLength);
        bytes.resize(bytes.size() + dataLength, 0xAB);
        return *this;
    }
    Datagram& Fragment(uint8_t command, uint32_t totalLength, uint16_t dataLength = 100)
    {
        Header(command);
        Put16(7);          // start sequence number
        Put16(dataLength);
        Put32((totalLength + 99) / 100); // fragment count
        Put32(0);          // fragment number
        Put32(totalLength);
        Put32(0);          // fragment offset
        bytes.resize(bytes.size() + dataLength, 0xCD);
        return *this;
    }
    Datagram& Cut(size_t bytesLess)
    {
        bytes.resize(bytes.size() - bytesLess);
        return *this;
    }
    std::vector<unsigned char> bytes;

private:
    void Header(uint8_t command)
    {
        bytes.push_back(command | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
        bytes.push_back(0); // channel
        Put16(1);           // reliable sequence number
    }
    void Put16(uint16_t value)
    {
        bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value));
    }
    void Put32(uint32_t value)
    {
        Put16(uint16_t(value >> 16));
        Put16(uint16_t(value));
    }
};

TEST(NetworkKitUdpLimit, AFragmentOfAMessageLargerThanTheLargestIsFound)
{
    struct Case
    {
        const char* name;
        Datagram datagram;
        uint32_t found; // total length of the message found; 0: none
    };
    const uint32_t largest = uint32_t(kLargestIncomingMessage);
    const Case cases[] = {
        {"a fragment of the largest message", Datagram().Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, largest), 0},
        {"a fragment of a larger one", Datagram().Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, largest + 1),
         largest + 1},
        {"an unreliable fragment of a larger one",
         Datagram().Fragment(ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT, 0xFFFFFFFFu), 0xFFFFFFFFu},
        {"a larger one behind a reliable message",
         Datagram().Reliable(300).Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, 20u << 20), 20u << 20},
        {"a reliable message only", Datagram().Reliable(300), 0},
        // ENet reads no further than a command that does not fit, and neither does the check.
        {"a larger one whose data is cut", Datagram().Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, 20u << 20).Cut(1),
         0},
        {"a larger one behind a message that is cut",
         Datagram().Reliable(300).Cut(301).Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, 20u << 20), 0},
        {"no command", Datagram(), 0},
    };
    for (const Case& c : cases)
    {
        OversizedFragment fragment;
        const bool found = FindOversizedFragment(c.datagram.bytes.data(), c.datagram.bytes.size(), fragment);
        EXPECT_EQ(found, c.found != 0) << c.name;
        EXPECT_EQ(found ? fragment.totalLength : 0u, c.found) << c.name;
    }
}

// A plain ENet host connected to a kit peer: what it sends reaches the kit's transport as it is.
class EnetSender
{
public:
    EnetSender(Backend& backend, unsigned short port)
    {
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        if (host == nullptr)
            return;
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        link = enet_host_connect(host, &address, 2, 0);
        for (int step = 0; link != nullptr && step < backend.MaxSteps() && !connected; ++step)
        {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
                connected |= event.type == ENET_EVENT_TYPE_CONNECT;
            backend.Step();
        }
        ENetAddress bound;
        if (enet_socket_get_address(host->socket, &bound) == 0)
            from = "127.0.0.1:" + std::to_string(bound.port);
    }
    ~EnetSender()
    {
        if (host != nullptr)
            enet_host_destroy(host);
    }
    // A reliable message that begins as a hello of another protocol version, which the kit names in
    // a line once it has the whole message.
    void Send(size_t length)
    {
        std::vector<unsigned char> bytes(length, 0);
        bytes[0] = 1;
        bytes[1] = 0xEE;
        enet_peer_send(link, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void Service()
    {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }

    ENetHost* host = nullptr;
    ENetPeer* link = nullptr;
    bool connected = false;
    std::string from;
};

TEST(NetworkKitUdpLimit, AMessageLargerThanTheLargestIsDroppedWithALine)
{
    KitLogCapture log;
    ASSERT_EQ(enet_initialize(), 0);
    UdpBackend backend;
    PeerInterface* server = backend.Start(4);
    ASSERT_NE(server, nullptr);
    // One sender sends a message one byte too large, the other a message of many fragments.
    EnetSender large(backend, Backend::Port(server)), small(backend, Backend::Port(server));
    ASSERT_TRUE(large.connected);
    ASSERT_TRUE(small.connected);
    const size_t tooLarge = kLargestIncomingMessage + 1;
    large.Send(tooLarge);
    small.Send(100000);
    const std::string dropped = "Network kit: dropped a message of " + std::to_string(tooLarge) + " bytes from " +
                                large.from + ", larger than the largest of " + std::to_string(kLargestIncomingMessage);
    const std::string delivered = ", which speaks protocol version 238";
    for (int step = 0; step < backend.MaxSteps(); ++step)
    {
        large.Service();
        small.Service();
        if (log.CountWith(dropped) > 0 && log.CountWith(small.from + delivered) > 0)
            break;
        backend.Step();
    }
    // The fragments of the large one come again and again, and are told of once.
    EXPECT_EQ(log.CountWith(dropped), 1u);
    EXPECT_EQ(log.CountWith(small.from + delivered), 1u);
    EXPECT_EQ(log.CountWith(large.from + delivered), 0u);
}

// The fragments are looked at before ENet knows their sender, so a system that is not connected
// may send them from every port of its address: they share the address's few lines a second.
TEST(NetworkKitUdpLimit, OversizedFragmentsFromEveryPortOfAnUnconnectedAddressShareItsLines)
{
    KitLogCapture log;
    ASSERT_EQ(enet_initialize(), 0);
    UdpBackend backend;
    PeerInterface* server = backend.Start(4, 4);
    ASSERT_NE(server, nullptr);
    const uint32_t tooLarge = uint32_t(kLargestIncomingMessage) + 1;
    const Datagram fragment = Datagram().Fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, tooLarge);
    auto sendFrom = [&](const char* host) {
        ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ENetAddress own, to;
        enet_address_set_host_ip(&own, host);
        own.port = 0;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = Backend::Port(server);
        ENetBuffer buffer;
        buffer.data = const_cast<unsigned char*>(fragment.bytes.data());
        buffer.dataLength = fragment.bytes.size();
        const bool sent = socket != ENET_SOCKET_NULL && enet_socket_bind(socket, &own) == 0 &&
                          enet_socket_send(socket, &to, &buffer, 1) == int(buffer.dataLength);
        return std::make_pair(socket, sent);
    };
    // Each socket stays open until the end, so that each has a port of its own.
    std::vector<ENetSocket> sockets;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i)
    {
        const auto [socket, sent] = sendFrom("127.0.0.1");
        sockets.push_back(socket);
        ASSERT_TRUE(sent) << i;
    }
    // Another address sends last; once its line is there, every datagram before it was looked at.
    const auto [last, sent] = sendFrom("127.0.0.2");
    sockets.push_back(last);
    ASSERT_TRUE(sent);
    const std::string dropped = "Network kit: dropped a message of " + std::to_string(tooLarge) + " bytes from ";
    for (int step = 0; step < backend.MaxSteps() && log.CountWith(dropped + "127.0.0.2:") == 0; ++step)
        backend.Step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (ENetSocket socket : sockets)
        enet_socket_destroy(socket);
    EXPECT_EQ(log.CountWith(dropped + "127.0.0.2:"), 1u);
    // A few lines in each second the datagrams took to be looked at, not one per port.
    const size_t lines = log.CountWith(dropped + "127.0.0.1:");
    EXPECT_GE(lines, size_t(RefusalLog::kLinesPerSecond));
    EXPECT_LE(lines, size_t(RefusalLog::kLinesPerSecond) * (size_t(seconds) + 2)) << seconds << " s";
    EXPECT_GE(log.CountWith("further dropped messages from this address are not logged for a second"), 1u);
}

// Past the cap of all senders, the lines left out are counted in one line once their second is over.
TEST(NetworkKitUdpLimit, OversizedFragmentsOfManyAddressesAreCappedInAllWithALineOfWhatWasLeftOut)
{
    KitLogCapture log;
    OversizedMessageLog lines;
    OversizedFragment fragment;
    fragment.totalLength = uint32_t(kLargestIncomingMessage) + 1;
    const TimeMs start = 5000;
    const int addresses = 300;
    for (int i = 0; i < addresses; ++i)
        lines.Report(SystemAddress(0x0000000Au | (uint32_t(i + 1) << 16), 9000), fragment, start);
    EXPECT_EQ(log.CountWith("Network kit: dropped a message of "), size_t(RefusalLog::kAllLinesPerSecond));
    lines.ReportLeftOut(start + 999);
    EXPECT_EQ(log.CountWith("Network kit: left out "), 0u);
    lines.ReportLeftOut(start + 1000);
    lines.ReportLeftOut(start + 1001);
    EXPECT_EQ(log.CountWith("Network kit: left out " + std::to_string(addresses - RefusalLog::kAllLinesPerSecond) +
                            " lines about dropped messages larger than the largest, past " +
                            std::to_string(RefusalLog::kAllLinesPerSecond) + " such lines a second"),
              1u);
    EXPECT_EQ(log.CountWith("Network kit: left out "), 1u);
}
} // namespace
