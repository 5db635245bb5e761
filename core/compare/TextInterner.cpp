/*
 * Gives equal UTF-16 texts one number by linear probing over a power-of-two table of 64-bit
 * entries. The low bits of a text's keyed hash choose the first slot and its upper 32 bits serve
 * as a tag, so that units are compared only when tags agree. Texts and hashes sit in two vectors
 * indexed by number, from which growth rebuilds the table without reading a text again.
 */
#include "TextInterner.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

namespace {

// The two halves of the 128-bit product, folded: every bit of either input
// reaches every bit of the result.
std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Copied with memcpy because `p` need not be aligned for a 64-bit load.
std::uint64_t eightBytesAt(const unsigned char* p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint64_t fourBytesAt(const unsigned char* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The smallest power of two from 16 up that is at most half full with `count` texts: 8 gives 16, 9
// gives 32. `hash & mask_` relies on the power of two.
std::size_t tableCapacityFor(std::size_t count)
{
    std::size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    return capacity;
}

} // namespace

TextInterner::TextInterner(std::size_t expected)
{
    static const std::array<std::uint64_t, 3> processKeys = [] {
        std::array<std::uint64_t, 3> keys;
        QRandomGenerator::system()->fillRange(keys.data(), keys.size());
        return keys;
    }();
    keys_ = processKeys;
    slots_.assign(tableCapacityFor(expected), 0);
    mask_ = slots_.size() - 1;
    texts_.reserve(expected);
    hashes_.reserve(expected);
}

// 16 bytes a step; the last 1 to 16 bytes as two loads that may overlap, the
// length telling such tails apart.
std::uint64_t TextInterner::hashOf(QStringView text) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = std::size_t(text.size()) * sizeof(char16_t);
    std::size_t left = length;
    std::uint64_t h = keys_[0] ^ length;
    while (left > 16) {
        h = foldedProduct(eightBytesAt(p) ^ keys_[1], eightBytesAt(p + 8) ^ h);
        p += 16;
        left -= 16;
    }
    // A tail of 10 bytes loads bytes 0 to 7 and 2 to 9. The byte length is even, so below 4 only 2
    // or 0 remain, and an empty text leaves both values 0.
    std::uint64_t a = 0, b = 0;
    if (left >= 8) {
        a = eightBytesAt(p);
        b = eightBytesAt(p + left - 8);
    } else if (left >= 4) {
        a = fourBytesAt(p);
        b = fourBytesAt(p + left - 4);
    } else if (left == 2) {
        a = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8;
    }
    return foldedProduct(foldedProduct(a ^ keys_[1], b ^ h) ^ keys_[2], length ^ keys_[1]);
}

int TextInterner::number(QStringView text, std::uint64_t hash)
{
    const std::uint64_t tag = hash >> 32;
    std::size_t slot = hash & mask_;
    for (;; slot = (slot + 1) & mask_) {
        const std::uint64_t entry = slots_[slot];
        // At least half the slots are empty between calls, so the probe ends.
        if (entry == 0)
            break;
        if (entry >> 32 != tag)
            continue;
        const int number = int(std::uint32_t(entry)) - 1;
        const QStringView known = texts_[std::size_t(number)];
        if (known.size() == text.size()
            && (text.isEmpty()
                || std::memcmp(known.data(), text.data(), std::size_t(text.size()) * sizeof(char16_t)) == 0))
            return number;
    }
    const int number = int(texts_.size());
    texts_.push_back(text);
    hashes_.push_back(hash);
    slots_[slot] = tag << 32 | std::uint64_t(std::uint32_t(number + 1));
    // Growing comes after the entry is stored, since it moves entries and makes `slot` stale.
    if (2 * texts_.size() > slots_.size())
        grow();
    return number;
}

void TextInterner::grow()
{
    slots_.assign(slots_.size() * 2, 0);
    mask_ = slots_.size() - 1;
    // The stored hashes belong to distinct texts, so finding an empty slot is enough and nothing
    // is compared.
    for (std::size_t number = 0; number < hashes_.size(); ++number) {
        const std::uint64_t hash = hashes_[number];
        std::size_t slot = hash & mask_;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask_;
        slots_[slot] = (hash >> 32) << 32 | std::uint64_t(std::uint32_t(number + 1));
    }
}
