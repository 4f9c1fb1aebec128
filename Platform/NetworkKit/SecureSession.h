#pragma once
// The keys of one secure connection and the sealing of its datagrams (libsodium). Each side makes
// an ephemeral X25519 key pair for the connection; the key exchange (crypto_kx) gives one key per
// direction. Every datagram is sealed with ChaCha20-Poly1305 (the IETF form) under its direction's
// key, with the sender's datagram counter as nonce (its first 8 bytes, big-endian; the rest zero).
// A key serves one direction of one connection and a counter never repeats, so the nonces are
// unique without the extended (and slower) nonce form.
//
// A sealed datagram: the 4-byte session tag, the 64-bit counter (big-endian), the ciphertext (as
// long as the plain datagram), the 16-byte authentication tag. The session tag names the session
// (the first 4 bytes of the BLAKE2b hash of the client's and then the server's public key, with
// the two highest bits of the first byte set), so that a receiver tells a datagram of the session
// from any other before it tries to open it: a datagram of the transport below never has those
// bits set in its first byte (they would claim compression), and the kit's own datagrams start
// with "K". The receiver refuses one whose authentication tag does not verify (forged or damaged
// on the way), and one whose counter it has already accepted or that lies kReplayWindow or more
// behind the highest it accepted (replayed, or duplicated by the network).

#include <cstddef>
#include <cstdint>

namespace NetKit
{

class SecureSession
{
public:
    static constexpr size_t kPublicKeyBytes = 32;
    static constexpr size_t kSessionTagBytes = 4;
    static constexpr size_t kCounterBytes = 8;
    // What comes before the ciphertext.
    static constexpr size_t kHeaderBytes = kSessionTagBytes + kCounterBytes;
    // The authentication tag.
    static constexpr size_t kTagBytes = 16;
    static constexpr size_t kOverhead = kHeaderBytes + kTagBytes;
    // The bits of the session tag's first byte that are always set.
    static constexpr unsigned char kSessionTagMark = 0xC0;
    static constexpr unsigned kReplayWindow = 64;

    SecureSession() = default;
    // Wipes the keys.
    ~SecureSession();
    SecureSession(const SecureSession&) = delete;
    SecureSession& operator=(const SecureSession&) = delete;

    // Makes this side's key pair; false when libsodium cannot start.
    bool GenerateKeys();
    const unsigned char* PublicKey() const { return m_PublicKey; }
    // Derives the direction keys from the remote side's public key; false for a key the exchange
    // refuses. The connecting side is the client.
    bool DeriveAsClient(const unsigned char* serverPublicKey);
    bool DeriveAsServer(const unsigned char* clientPublicKey);
    bool IsKeyed() const { return m_Keyed; }
    // Whether the datagram carries this session's tag (it may still fail to open).
    bool IsOfSession(const unsigned char* datagram, size_t length) const;
    // Whether the datagram has the mark of a sealed datagram, of any session.
    static bool LooksSealed(const unsigned char* datagram, size_t length)
    {
        return length >= kOverhead && (datagram[0] & kSessionTagMark) == kSessionTagMark;
    }

    // Seals in place the plain datagram of length bytes that starts kHeaderBytes into buffer; the
    // buffer has room for kTagBytes more after it. Returns the sealed length (length + kOverhead).
    size_t SealInPlace(unsigned char* buffer, size_t length);

    enum class OpenResult
    {
        Opened,
        Forged,
        Replayed,
    };
    // Opens a sealed datagram into out (room for length - kOverhead bytes).
    OpenResult Open(const unsigned char* sealed, size_t length, unsigned char* out, size_t* outLength);

private:
    bool Derive(const unsigned char* remotePublicKey, bool asClient);

    unsigned char m_PublicKey[kPublicKeyBytes] = {};
    unsigned char m_SecretKey[32] = {};
    unsigned char m_ReceiveKey[32] = {};
    unsigned char m_SendKey[32] = {};
    unsigned char m_SessionTag[kSessionTagBytes] = {};
    bool m_Keyed = false;
    uint64_t m_SendCounter = 0;
    // The highest counter accepted and, bit n, whether highest - n was accepted.
    uint64_t m_HighestReceived = 0;
    uint64_t m_ReceivedWindow = 0;
};

}  // namespace NetKit
