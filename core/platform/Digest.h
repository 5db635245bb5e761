#pragma once
// Message digests through OpenSSL: SHA-256, HMAC-SHA256 and MD5, one shot over
// bytes in memory, and SHA-256 fed piece by piece. The functions are pure and
// safe on any thread; one Sha256 belongs to one thread at a time.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace Digest {

QByteArray sha256(QByteArrayView data);              // 32 raw bytes
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data); // 32 raw bytes
QByteArray md5(QByteArrayView data);                 // 16 raw bytes

// Lower-case hexadecimal, two digits per byte.
QByteArray hex(QByteArrayView bytes);

// SHA-256 of data handed over in parts: update() as often as needed, then
// finish() once for the 32 raw bytes (empty if the digest failed).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(QByteArrayView data);
    QByteArray finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace Digest
