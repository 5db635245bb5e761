#pragma once
// Message digests through OpenSSL: SHA-256, HMAC-SHA256 and MD5, one shot over
// bytes in memory. Pure functions; safe on any thread.

#include <QByteArray>
#include <QByteArrayView>

namespace Digest {

QByteArray sha256(QByteArrayView data);              // 32 raw bytes
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data); // 32 raw bytes
QByteArray md5(QByteArrayView data);                 // 16 raw bytes

// Lower-case hexadecimal, two digits per byte.
QByteArray hex(QByteArrayView bytes);

} // namespace Digest
