#pragma once
// The keys of one secure connection and the sealing of its datagrams (libsodium). Each side makes
// an ephemeral X25519 key pair for the connection; the key exchange (crypto_kx) gives one key per
// direction. Every datagram is sealed with ChaCha20-Poly1305 (the IETF form) under its direction's
// key, with the sender's datagram counter as nonce (its first 8 bytes, big-endian; the rest zero).
// A key serves one direction of one connection and a counter never repeats, so the nonces are
// unique without the extended (and slower) nonce form.
//
// A sealed datagram: the 64-bit counter (big-endian), the ciphertext (as long as the plain
// datagram), the 16-byte tag. The receiver refuses one whose tag does not verify (forged or
// damaged on the way), and one whose counter it has already accepted or that lies kReplayWindow
// or more behind the highest it accepted (replayed, or duplicated by the network).

#include <cstddef>
#include <cstdint>

namespace NetKit
{

class SecureSession
{
public:
    static constexpr size_t kPublicKeyBytes = 32;
    static constexpr size_t kCounterBytes = 8;
    static constexpr size_t kTagBytes = 16;
    static constexpr size_t kOverhead = kCounterBytes + kTagBytes;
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

    // Seals in place the plain datagram of length bytes that starts kCounterBytes into buffer; the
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
    bool m_Keyed = false;
    uint64_t m_SendCounter = 0;
    // The highest counter accepted and, bit n, whether highest - n was accepted.
    uint64_t m_HighestReceived = 0;
    uint64_t m_ReceivedWindow = 0;
};

}  // namespace NetKit
