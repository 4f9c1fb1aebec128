/*
 * Seals and opens the datagrams of one connection with libsodium. A session makes a key pair, then
 * derives one key per direction and a session tag from the remote side's public key; sealing and
 * opening need that step done first. Sealing counts datagrams up and turns the count into the
 * nonce. Opening reads the count back from the header, checks it against a window of recent ones,
 * and marks it there only after the datagram has been authenticated.
 */
#include "Platform/NetworkKit/SecureSession.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

#include "Platform/NetworkKit/KitPeerFrames.h"

namespace NetKit
{

namespace
{

// The header states these sizes without including sodium.h, so the build stops here if the
// library's sizes differ.
static_assert(SecureSession::kPublicKeyBytes == crypto_kx_PUBLICKEYBYTES);
static_assert(SecureSession::kTagBytes == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(SecureSession::kSessionTagBytes <= crypto_generichash_BYTES_MIN);

bool StartSodium()
{
    // sodium_init returns 1 when the library was started before, so that counts as success. A
    // failed start is kept and not tried again.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = sodium_init() >= 0; });
    return started;
}

void MakeNonce(uint64_t counter, unsigned char* nonce)
{
    // The nonce has 12 bytes: the counter fills the first 8 and the last 4 stay zero. Both sides
    // must build it alike, or nothing opens.
    sodium_memzero(nonce, crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
    KitFrames::WriteBigEndian64(nonce, counter);
}

}  // namespace

SecureSession::~SecureSession()
{
    // A plain memset of a dying object may be optimized away; sodium_memzero is not.
    sodium_memzero(m_SecretKey, sizeof(m_SecretKey));
    sodium_memzero(m_ReceiveKey, sizeof(m_ReceiveKey));
    sodium_memzero(m_SendKey, sizeof(m_SendKey));
}

bool SecureSession::GenerateKeys()
{
    if (!StartSodium())
        return false;
    crypto_kx_keypair(m_PublicKey, m_SecretKey);
    // Session keys of an earlier pair do not belong to the new one, so IsOfSession refuses
    // everything until the next derivation.
    m_Keyed = false;
    return true;
}

bool SecureSession::DeriveAsClient(const unsigned char* serverPublicKey)
{
    return Derive(serverPublicKey, true);
}

bool SecureSession::DeriveAsServer(const unsigned char* clientPublicKey)
{
    return Derive(clientPublicKey, false);
}

bool SecureSession::Derive(const unsigned char* remotePublicKey, bool asClient)
{
    // The two calls mirror each other: the client's receive key is the server's send key, and the
    // other way round.
    int result = asClient
                     ? crypto_kx_client_session_keys(m_ReceiveKey, m_SendKey, m_PublicKey, m_SecretKey, remotePublicKey)
                     : crypto_kx_server_session_keys(m_ReceiveKey, m_SendKey, m_PublicKey, m_SecretKey, remotePublicKey);
    // The secret key is needed no more: the session keys stand alone from here on.
    sodium_memzero(m_SecretKey, sizeof(m_SecretKey));
    // The client's key goes first on both sides, so both get the same hash and tag. A first hash
    // byte of 0x25 becomes 0xE5 with the mark.
    unsigned char keys[2 * kPublicKeyBytes];
    std::memcpy(keys, asClient ? m_PublicKey : remotePublicKey, kPublicKeyBytes);
    std::memcpy(keys + kPublicKeyBytes, asClient ? remotePublicKey : m_PublicKey, kPublicKeyBytes);
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash(hash, sizeof(hash), keys, sizeof(keys), nullptr, 0);
    std::memcpy(m_SessionTag, hash, kSessionTagBytes);
    m_SessionTag[0] |= kSessionTagMark;
    m_Keyed = result == 0;
    // Counters may restart only together with new keys, since a nonce must not repeat under one
    // key.
    m_SendCounter = 0;
    m_HighestReceived = 0;
    m_ReceivedWindow = 0;
    return m_Keyed;
}

bool SecureSession::IsOfSession(const unsigned char* datagram, size_t length) const
{
    // The length is tested first, so the compare stays inside the datagram and Open can subtract
    // the 28 bytes of overhead without wrapping. Exactly 28 bytes is an empty plain datagram.
    return m_Keyed && length >= kOverhead && std::memcmp(datagram, m_SessionTag, kSessionTagBytes) == 0;
}

size_t SecureSession::SealInPlace(unsigned char* buffer, size_t length)
{
    // Raised before use, so the first datagram carries 1.
    const uint64_t counter = ++m_SendCounter;
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(counter, nonce);
    std::memcpy(buffer, m_SessionTag, kSessionTagBytes);
    KitFrames::WriteBigEndian64(buffer + kSessionTagBytes, counter);
    unsigned char* plain = buffer + kHeaderBytes;
    unsigned long long tagLength = 0;
    // Encrypts over the plain bytes and puts the tag right behind them: 100 plain bytes become 12
    // + 100 + 16 = 128.
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(plain, plain + length, &tagLength, plain, length, nullptr, 0,
                                                        nullptr, nonce, m_SendKey);
    return length + kOverhead;
}

SecureSession::OpenResult SecureSession::Open(const unsigned char* sealed, size_t length, unsigned char* out,
                                              size_t* outLength)
{
    if (!IsOfSession(sealed, length))
        return OpenResult::Forged;
    const uint64_t counter = KitFrames::ReadBigEndian64(sealed + kSessionTagBytes);
    // A counter the window has seen is refused before any work; the window moves only once the
    // datagram is known to be genuine.
    if (counter <= m_HighestReceived)
    {
        const uint64_t behind = m_HighestReceived - counter;
        // With 100 as the highest, counter 37 is 63 behind and tests bit 63, while 36 is 64 behind
        // and refused outright. The range test comes first because a shift by 64 is undefined.
        if (behind >= kReplayWindow || (m_ReceivedWindow >> behind) & 1)
            return OpenResult::Replayed;
    }
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(counter, nonce);
    const size_t plainLength = length - kOverhead;
    const unsigned char* cipher = sealed + kHeaderBytes;
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(out, nullptr, cipher, plainLength, cipher + plainLength,
                                                            nullptr, 0, nonce, m_ReceiveKey) != 0)
        return OpenResult::Forged;
    if (counter > m_HighestReceived)
    {
        const uint64_t ahead = counter - m_HighestReceived;
        // Highest 10 with window 1, then counter 13: the shift by 3 gives binary 1000, and the new
        // bit 0 makes it 1001. A jump of 64 or more leaves no old bit and must not reach the
        // shift.
        m_ReceivedWindow = ahead >= 64 ? 0 : m_ReceivedWindow << ahead;
        m_ReceivedWindow |= 1;
        m_HighestReceived = counter;
    }
    else
    {
        // A late but new datagram only marks its place: counter 11 below highest 13 sets bit 2.
        m_ReceivedWindow |= uint64_t(1) << (m_HighestReceived - counter);
    }
    *outLength = plainLength;
    return OpenResult::Opened;
}

}  // namespace NetKit
