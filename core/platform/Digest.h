#pragma once
// Message digests through OpenSSL: SHA-256, HMAC-SHA256 and MD5, one shot over
// bytes in memory, and SHA-256 fed piece by piece. The functions are pure and
// safe on any thread; one Sha256 belongs to one thread at a time.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <memory>

namespace Digest {

// Call first thing in main, before any thread starts: OpenSSL frees a
// thread's own state when the thread ends and, by default, all of its state
// again from an exit handler, so a pool thread ending while the process
// exits had its state freed twice. From here on the library's state ends
// with the process.
void keepLibraryStateUntilExit();

QByteArray sha256(QByteArrayView data);              // 32 raw bytes
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data); // 32 raw bytes
QByteArray md5(QByteArrayView data);                 // 16 raw bytes

// Lower-case hexadecimal, two digits per byte.
QByteArray hex(QByteArrayView bytes);

// SHA-256 of data handed over in parts: update() as often as needed, then
// finish() once for the 32 raw bytes (empty if the digest failed). reset()
// starts over, so that one object can digest one input after another.
class Sha256 {
public:
    using Raw = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(QByteArrayView data);
    void update(const void* data, std::size_t length);
    QByteArray finish();
    bool finish(Raw& out); // false if the digest failed
    void reset();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace Digest
