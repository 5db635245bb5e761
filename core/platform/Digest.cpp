/*
 * Computes SHA-256, MD5 and HMAC-SHA-256 through OpenSSL, in one call or, for SHA-256, in parts.
 * The one-shot functions report failure as an empty array. Sha256 carries a single ok flag through
 * its steps: a failed step clears it, later parts are then ignored, and finishing fails until
 * reset() starts anew.
 */
#include "Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Digest {

namespace {

// Fetched once: with the plain EVP_sha256() every start looks the digest up
// in the provider store again, a third of the time a 2 KB file takes.
const EVP_MD* sha256Type()
{
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

QByteArray evpDigest(const EVP_MD* type, QByteArrayView data)
{
    // The buffer has room for the largest digest OpenSSL knows and is cut to the length reported,
    // 32 bytes for SHA-256 or 16 for MD5.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length, type,
                   nullptr)
        != 1)
        return {};
    out.resize(qsizetype(length));
    return out;
}

} // namespace

// Stops OpenSSL from registering its cleanup at exit. The option counts only at the library's
// first initialisation, so this has to run before any other OpenSSL use.
void keepLibraryStateUntilExit()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

QByteArray sha256(QByteArrayView data)
{
    return evpDigest(sha256Type(), data);
}

QByteArray md5(QByteArrayView data)
{
    return evpDigest(EVP_md5(), data);
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    // HMAC() wants a non-null key pointer even for an empty key.
    static const unsigned char emptyKey = 0;
    const void* keyBytes = key.isEmpty() ? static_cast<const void*>(&emptyKey) : key.data();
    if (!HMAC(EVP_sha256(), keyBytes, int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length))
        return {};
    out.resize(qsizetype(length));
    return out;
}

struct Sha256::Context {
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    // Relies on evp being declared, and so initialised, first. A failed allocation leaves ok
    // false, and the destructor's free accepts null.
    bool ok = evp && EVP_DigestInit_ex(evp, sha256Type(), nullptr) == 1;
    ~Context() { EVP_MD_CTX_free(evp); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::update(QByteArrayView data)
{
    update(data.data(), size_t(data.size()));
}

void Sha256::update(const void* data, std::size_t length)
{
    if (context_->ok && length > 0)
        context_->ok = EVP_DigestUpdate(context_->evp, data, length) == 1;
}

bool Sha256::finish(Raw& out)
{
    unsigned int length = 0;
    const bool done = context_->ok && EVP_DigestFinal_ex(context_->evp, out.data(), &length) == 1 && length == out.size();
    // Cleared on success too: a finalised context takes no more data, so a second finish() returns
    // false.
    context_->ok = false;
    return done;
}

void Sha256::reset()
{
    // Reuses the allocated context and also clears an earlier failure, unless the allocation
    // itself had failed.
    context_->ok = context_->evp && EVP_DigestInit_ex(context_->evp, sha256Type(), nullptr) == 1;
}

QByteArray Sha256::finish()
{
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!context_->ok
        || EVP_DigestFinal_ex(context_->evp, reinterpret_cast<unsigned char*>(out.data()), &length) != 1) {
        context_->ok = false;
        return {};
    }
    context_->ok = false; // finished: further parts are not taken
    out.resize(qsizetype(length));
    return out;
}

QByteArray hex(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex();
}

} // namespace Digest
