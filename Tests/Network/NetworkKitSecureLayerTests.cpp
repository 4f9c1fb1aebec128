// The key exchange of the secure layer on its own, under a clock of the test's: what a secure
// system answers to client keys with and without a cookie, what it keeps and the bounds on its key
// work. The remote systems are bare sockets on loopback addresses (127.0.0.x) that read the
// answers, which the layer sends before it returns.

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "Platform/NetworkKit/UdpSecureLayer.h"
#include "Tests/Network/UdpRelay.h"

using namespace NetKit;
using NetTestRelay::UdpSocket;

namespace
{

using Bytes = std::vector<unsigned char>;

size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd"))
    {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

class NetworkKitSecureLayer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        host = enet_host_create(&address, 4, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        layer.Attach(host);
        layer.SetRequired(true);
        layer.SetClock([this] { return now; });
    }
    void TearDown() override
    {
        layer.Attach(nullptr);
        if (host != nullptr)
            enet_host_destroy(host);
        enet_deinitialize();
    }

    static ENetAddress AddressOf(const UdpSocket& socket)
    {
        ENetAddress address;
        address.host = socket.Host();
        address.port = socket.Port();
        return address;
    }
    // A client key: the key's bytes all seed, and the cookie.
    static Bytes Key(unsigned char seed, uint64_t cookie = 0)
    {
        Bytes key(UdpSecureLayer::kExchangeBytes, 0);
        std::memcpy(key.data(), "KvNs", 4);
        key[4] = UdpSecureLayer::kVersion;
        std::memset(key.data() + 5, seed, SecureSession::kPublicKeyBytes);
        std::memcpy(key.data() + 37, &cookie, 8);
        return key;
    }
    uint64_t CookieOf(const UdpSocket& socket) const { return layer.CookieFor(AddressOf(socket), now); }
    // Hands the layer a datagram from the socket: the answers the socket got.
    std::vector<Bytes> Send(const UdpSocket& from, const Bytes& datagram)
    {
        EXPECT_TRUE(layer.ReceiveExchange(AddressOf(from), datagram.data(), datagram.size(), false));
        return from.ReceiveWaiting();
    }
    static std::string Kind(const Bytes& answer) { return std::string(answer.begin(), answer.begin() + 4); }
    // Sends the key with its valid cookie: true when an offer for it came back.
    bool Offered(const UdpSocket& from, unsigned char seed)
    {
        const std::vector<Bytes> answers = Send(from, Key(seed, CookieOf(from)));
        return answers.size() == 1 && Kind(answers[0]) == "KvNS" && answers[0][5] == seed;
    }

    ENetHost* host = nullptr;
    UdpSecureLayer layer;
    TimeMs now = 1000000;
};

// A key without a valid cookie gets a cookie of 45 bytes and nothing else, and leaves no session
// and no socket behind; the same key with the cookie gets the offer, a session and its socket.
TEST_F(NetworkKitSecureLayer, AKeyWithoutAValidCookieGetsOnlyACookie)
{
    UdpSocket client("127.0.0.2"), neighbour("127.0.0.2");
    ASSERT_TRUE(client.IsBound());
    const size_t descriptors = OpenDescriptors();
    for (uint64_t cookie : {uint64_t(0), uint64_t(0x0102030405060708ull), CookieOf(client) ^ 1})
    {
        SCOPED_TRACE(cookie);
        const std::vector<Bytes> answers = Send(client, Key(7, cookie));
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].size(), UdpSecureLayer::kExchangeBytes);
        EXPECT_EQ(Kind(answers[0]), "KvNc");
        EXPECT_EQ(answers[0][4], UdpSecureLayer::kVersion);
        uint64_t given = 0;
        std::memcpy(&given, answers[0].data() + 5, 8);
        EXPECT_EQ(given, CookieOf(client));
        EXPECT_TRUE(std::all_of(answers[0].begin() + 13, answers[0].end(), [](unsigned char b) { return b == 0; }));
        EXPECT_EQ(layer.SessionCount(), 0u);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    // The cookie counts for its sender's address and port only.
    EXPECT_EQ(Kind(Send(neighbour, Key(7, CookieOf(client))).at(0)), "KvNc");
    EXPECT_EQ(layer.SessionCount(), 0u);

    const std::vector<Bytes> offer = Send(client, Key(7, CookieOf(client)));
    ASSERT_EQ(offer.size(), 1u);
    EXPECT_EQ(offer[0].size(), UdpSecureLayer::kExchangeBytes);
    EXPECT_EQ(Kind(offer[0]), "KvNS");
    EXPECT_EQ(Bytes(offer[0].begin() + 5, offer[0].begin() + 13), Bytes(8, 7));
    EXPECT_EQ(layer.SessionCount(), 1u);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);
}

// A cookie of the current time slot and of the one before counts; an older one does not.
TEST_F(NetworkKitSecureLayer, ACookieCountsForItsTimeSlotAndTheNext)
{
    UdpSocket client("127.0.0.2");
    const uint64_t cookie = CookieOf(client);
    now += UdpSecureLayer::kCookieSlot;
    EXPECT_EQ(Kind(Send(client, Key(1, cookie)).at(0)), "KvNS");
    now += UdpSecureLayer::kCookieSlot;
    EXPECT_EQ(Kind(Send(client, Key(2, cookie)).at(0)), "KvNc");
}

// The same key again is answered with the same offer; a new key from the address replaces the
// waiting exchange, which still ends kExchangeTimeout after the address's first key.
TEST_F(NetworkKitSecureLayer, ARepeatedKeyGetsTheSameOfferAndANewKeyKeepsTheExchangesTime)
{
    UdpSocket client("127.0.0.2");
    const TimeMs first = now;
    const std::vector<Bytes> offer = Send(client, Key(1, CookieOf(client)));
    ASSERT_EQ(offer.size(), 1u);
    now += 2000;
    EXPECT_EQ(Send(client, Key(1, CookieOf(client))), offer);
    now += 2000;
    const std::vector<Bytes> second = Send(client, Key(2, CookieOf(client)));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0][5], 2);
    EXPECT_NE(Bytes(second[0].begin() + 13, second[0].end()), Bytes(offer[0].begin() + 13, offer[0].end()));
    EXPECT_EQ(layer.SessionCount(), 1u);
    layer.Sweep(first + UdpSecureLayer::kExchangeTimeout);
    EXPECT_EQ(layer.SessionCount(), 1u);
    layer.Sweep(first + UdpSecureLayer::kExchangeTimeout + 1);
    EXPECT_EQ(layer.SessionCount(), 0u);
}

// A key without a valid cookie from the address of a waiting exchange (a forger's) changes nothing:
// the exchange's own key still gets its offer.
TEST_F(NetworkKitSecureLayer, AKeyWithoutACookieNeverReplacesAnExchange)
{
    UdpSocket client("127.0.0.2");
    const std::vector<Bytes> offer = Send(client, Key(1, CookieOf(client)));
    ASSERT_EQ(offer.size(), 1u);
    for (uint64_t cookie : {uint64_t(0), CookieOf(client) + 1})
    {
        const std::vector<Bytes> answers = Send(client, Key(9, cookie));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(Kind(answers[0]), "KvNc");
    }
    EXPECT_EQ(Send(client, Key(1, CookieOf(client))), offer);
    EXPECT_EQ(layer.SessionCount(), 1u);
}

// At most kMaxExchangesPerSecond exchanges are made for one IP address in any second, a burst
// included: here new keys from one port, each replacing the waiting exchange.
TEST_F(NetworkKitSecureLayer, AnAddressGetsAtMostSixteenExchangesASecond)
{
    UdpSocket client("127.0.0.3");
    for (size_t i = 0; i < UdpSecureLayer::kMaxExchangesPerSecond; ++i)
        EXPECT_TRUE(Offered(client, static_cast<unsigned char>(i + 1))) << i;
    EXPECT_FALSE(Offered(client, 100));
    now += 999;
    EXPECT_FALSE(Offered(client, 101));
    // The others keep theirs.
    UdpSocket other("127.0.0.4");
    EXPECT_TRUE(Offered(other, 1));
    now += 1;
    EXPECT_TRUE(Offered(client, 102));
    EXPECT_EQ(layer.SessionCount(), 2u);
}

// Exchanges that wait for their connection: at most kMaxPendingExchangesPerAddress from one IP
// address, kMaxPendingExchanges in all (a new one then takes another's place); an exchange that
// ended frees its place.
TEST_F(NetworkKitSecureLayer, WaitingExchangesAreCappedPerAddressAndInAll)
{
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    auto socketAt = [&](const std::string& address) {
        sockets.push_back(std::make_unique<UdpSocket>(address.c_str()));
        EXPECT_TRUE(sockets.back()->IsBound());
        return sockets.back().get();
    };
    for (size_t i = 0; i < UdpSecureLayer::kMaxPendingExchangesPerAddress; ++i)
        EXPECT_TRUE(Offered(*socketAt("127.0.0.10"), 1)) << i;
    EXPECT_FALSE(Offered(*socketAt("127.0.0.10"), 1));
    const size_t addresses = UdpSecureLayer::kMaxPendingExchanges / UdpSecureLayer::kMaxPendingExchangesPerAddress;
    for (size_t a = 1; a < addresses; ++a)
    {
        for (size_t i = 0; i < UdpSecureLayer::kMaxPendingExchangesPerAddress; ++i)
            EXPECT_TRUE(Offered(*socketAt("127.0.0." + std::to_string(10 + a)), 1)) << a << " " << i;
    }
    EXPECT_EQ(layer.SessionCount(), UdpSecureLayer::kMaxPendingExchanges);
    UdpSocket* late = socketAt("127.0.0." + std::to_string(10 + addresses));
    EXPECT_TRUE(Offered(*late, 1));
    EXPECT_EQ(layer.SessionCount(), UdpSecureLayer::kMaxPendingExchanges);
    now += UdpSecureLayer::kExchangeTimeout + 1;
    layer.Sweep(now);
    EXPECT_EQ(layer.SessionCount(), 0u);
    EXPECT_TRUE(Offered(*late, 2));
}

// When all kMaxPendingExchanges wait, a new exchange takes the place of the oldest of the network
// (/24) that holds the most, the oldest of all when networks hold as many. The exchange pushed out
// that is made again pushes out the next one of that network, not the newcomer's.
TEST_F(NetworkKitSecureLayer, AFullTableMakesRoomFromTheNetworkThatHoldsTheMost)
{
    struct Group
    {
        std::vector<std::string> addresses;
        int ports;
    };
    auto addresses = [](int count, const std::function<std::string(int)>& name) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            all.push_back(name(i));
        return all;
    };
    const Group fullNetwork{addresses(8, [](int i) { return "127.0.0." + std::to_string(10 + i); }), 8};
    const Group older{addresses(3, [](int i) { return "127.0.1." + std::to_string(10 + i); }), 8};
    const Group larger{addresses(5, [](int i) { return "127.0.0." + std::to_string(10 + i); }), 8};
    const Group manyNetworks{addresses(64, [](int i) { return "127.0." + std::to_string(10 + i) + ".2"; }), 1};
    struct Case
    {
        const char* name;
        std::vector<Group> groups;  // made in this order, 1 ms apart
        const char* newcomer;
        size_t firstVictim;  // the index of the first exchange pushed out, in the order made
    };
    const Case cases[] = {
        {"one network, newcomer from another", {fullNetwork}, "127.0.1.2", 0},
        {"one network, newcomer from it", {fullNetwork}, "127.0.0.100", 0},
        {"the larger network, not the older one", {older, larger}, "127.0.2.2", 24},
        {"64 networks", {manyNetworks}, "127.0.100.2", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        layer.Attach(host);
        std::vector<std::unique_ptr<UdpSocket>> made;
        for (const Group& group : c.groups)
        {
            for (const std::string& address : group.addresses)
            {
                for (int port = 0; port < group.ports; ++port)
                {
                    made.push_back(std::make_unique<UdpSocket>(address.c_str()));
                    ASSERT_TRUE(made.back()->IsBound());
                    ASSERT_TRUE(Offered(*made.back(), 1)) << address;
                    now += 1;
                }
            }
        }
        ASSERT_EQ(made.size(), UdpSecureLayer::kMaxPendingExchanges);
        auto waits = [&](const UdpSocket& socket) {
            ENetAddress loopback;
            return layer.LoopbackOf(AddressOf(socket), &loopback);
        };
        UdpSocket newcomer(c.newcomer);
        ASSERT_TRUE(newcomer.IsBound());
        EXPECT_TRUE(Offered(newcomer, 2));
        EXPECT_EQ(layer.SessionCount(), UdpSecureLayer::kMaxPendingExchanges);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(waits(*made[i]), i != c.firstVictim) << i;
        now += 1;
        EXPECT_TRUE(Offered(*made[c.firstVictim], 1));
        EXPECT_EQ(layer.SessionCount(), UdpSecureLayer::kMaxPendingExchanges);
        EXPECT_TRUE(waits(newcomer));
        EXPECT_TRUE(waits(*made[c.firstVictim]));
        EXPECT_FALSE(waits(*made[c.firstVictim + 1]));
    }
}

// An exchange whose connection ENet began but that never came up (its connect answered, the answer
// never acknowledged) ends with its exchange's time, and so does ENet's side of that connection;
// an exchange whose link is up stays.
TEST_F(NetworkKitSecureLayer, AConnectionThatNeverComesUpDoesNotKeepItsExchange)
{
    UdpSocket halfOpen("127.0.0.2"), linked("127.0.0.3");
    const TimeMs first = now;
    ASSERT_TRUE(Offered(halfOpen, 1));
    ASSERT_TRUE(Offered(linked, 2));
    ENetPeer* peers[2] = {};
    const UdpSocket* sockets[2] = {&halfOpen, &linked};
    for (int i = 0; i < 2; ++i)
    {
        ENetAddress loopback;
        ASSERT_TRUE(layer.LoopbackOf(AddressOf(*sockets[i]), &loopback));
        peers[i] = enet_host_connect(host, &loopback, 2, 0);
        ASSERT_NE(peers[i], nullptr);
        if (i == 1)
            layer.SetLink(loopback, 7);
    }
    layer.Sweep(first + UdpSecureLayer::kExchangeTimeout);
    EXPECT_EQ(layer.SessionCount(), 2u);
    layer.Sweep(first + UdpSecureLayer::kExchangeTimeout + 1);
    ENetAddress loopback;
    EXPECT_FALSE(layer.LoopbackOf(AddressOf(halfOpen), &loopback));
    EXPECT_EQ(peers[0]->state, ENET_PEER_STATE_DISCONNECTED);
    EXPECT_TRUE(layer.LoopbackOf(AddressOf(linked), &loopback));
    EXPECT_NE(peers[1]->state, ENET_PEER_STATE_DISCONNECTED);
    EXPECT_EQ(layer.SessionCount(), 1u);
}

}  // namespace
