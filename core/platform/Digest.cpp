#include "Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Digest {

namespace {

QByteArray evpDigest(const EVP_MD* type, QByteArrayView data)
{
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

QByteArray sha256(QByteArrayView data)
{
    return evpDigest(EVP_sha256(), data);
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

QByteArray hex(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex();
}

} // namespace Digest
