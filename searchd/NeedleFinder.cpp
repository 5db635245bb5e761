/*
 * Looks for a fixed needle by comparing two of its bytes at many starts at once, and the whole
 * needle only where both agree. The constructor picks the two offsets. find() answers needles of
 * zero or one byte directly; for longer ones findWide(), findSse() and a byte loop take over from
 * each other, each resuming at the first start not yet tested. No read goes outside text[from,
 * to).
 */
#include "NeedleFinder.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes that many names hold somewhere: poor at telling names apart.
bool isCommonNameByte(char c)
{
    return c == '\0' || c == '.' || c == ' ' || c == '-' || c == '_' || c == '/';
}

#if defined(__x86_64__)
// The processor is asked on the first call only; later calls reuse the static answer.
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

// Needles below two bytes keep both offsets at 0, because find() answers them before using the
// offsets. For ".jpg\0" the loop ends with firstRare 1 and lastRare 3, so 'j' and 'g' are
// compared.
NeedleFinder::NeedleFinder(QByteArray needle) : needle_(std::move(needle))
{
    const size_t n = size_t(needle_.size());
    if (n < 2)
        return;
    size_t firstRare = n, lastRare = n;
    for (size_t i = 0; i < n; ++i) {
        if (isCommonNameByte(needle_[qsizetype(i)]))
            continue;
        if (firstRare == n)
            firstRare = i;
        lastRare = i;
    }
    if (firstRare == n) {
        first_ = 0;
        second_ = n - 1;
    } else if (firstRare != lastRare) {
        first_ = firstRare;
        second_ = lastRare;
    } else {
        // One telling byte: pair it with the farthest other one.
        first_ = firstRare;
        // With n >= 2 this never picks firstRare itself: ".c" has its telling byte at 1 and takes
        // 0, "c.." has it at 0 and takes 2.
        second_ = firstRare >= n - 1 - firstRare ? 0 : n - 1;
    }
}

size_t NeedleFinder::find(const char* text, size_t from, size_t to) const
{
    const size_t n = size_t(needle_.size());
    // to < from has to be tested first, as the unsigned difference would wrap.
    if (to < from || to - from < n)
        return NotFound;
    if (n == 0)
        return from;
    if (n == 1) {
        const void* hit = std::memchr(text + from, needle_[0], to - from);
        return hit ? size_t(static_cast<const char*>(hit) - text) : NotFound;
    }
    // The last start that fits, inclusive. With from 0 and lastStart 50, AVX2 tests 0 to 31, SSE
    // 32 to 47 and the byte loop 48 to 50.
    const size_t lastStart = to - n;
    size_t at = from;
#if defined(__x86_64__)
    if (hasAvx2()) {
        const size_t hit = findWide(text, at, lastStart, at);
        if (hit != NotFound)
            return hit;
    }
    const size_t hit = findSse(text, at, lastStart, at);
    if (hit != NotFound)
        return hit;
#endif
    const char a = needle_[qsizetype(first_)], b = needle_[qsizetype(second_)];
    for (; at <= lastStart; ++at) {
        if (text[at + first_] == a && text[at + second_] == b && std::memcmp(text + at, needle_.constData(), n) == 0)
            return at;
    }
    return NotFound;
}

#if defined(__x86_64__)

size_t NeedleFinder::firstMatch(const char* text, size_t at, uint32_t candidates) const
{
    // Each round clears the lowest set bit, so starts are tried from left to right: 0b10100 gives
    // at + 2, then at + 4.
    for (; candidates; candidates &= candidates - 1) {
        const size_t start = at + size_t(__builtin_ctz(candidates));
        if (std::memcmp(text + start, needle_.constData(), size_t(needle_.size())) == 0)
            return start;
    }
    return NotFound;
}

// Tests the starts from..lastStart in blocks of 32 while a whole block fits;
// stoppedAt receives the first start not yet tested.
__attribute__((target("avx2"))) size_t NeedleFinder::findWide(const char* text, size_t from, size_t lastStart,
                                                                size_t& stoppedAt) const
{
    const __m256i a = _mm256_set1_epi8(needle_[qsizetype(first_)]);
    const __m256i b = _mm256_set1_epi8(needle_[qsizetype(second_)]);
    size_t at = from;
    // The highest byte loaded is at most lastStart + n - 1, which is to - 1.
    for (; at + 31 <= lastStart; at += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + first_));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + second_));
        const auto mask = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
        if (const size_t start = firstMatch(text, at, mask); start != NotFound) {
            stoppedAt = start;
            return start;
        }
    }
    stoppedAt = at;
    return NotFound;
}

// The same scan in blocks of 16; SSE2 is part of x86-64, so no processor check is needed.
size_t NeedleFinder::findSse(const char* text, size_t from, size_t lastStart, size_t& stoppedAt) const
{
    const __m128i a = _mm_set1_epi8(needle_[qsizetype(first_)]);
    const __m128i b = _mm_set1_epi8(needle_[qsizetype(second_)]);
    size_t at = from;
    for (; at + 15 <= lastStart; at += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + first_));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + second_));
        const auto mask = uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        if (const size_t start = firstMatch(text, at, mask); start != NotFound) {
            stoppedAt = start;
            return start;
        }
    }
    stoppedAt = at;
    return NotFound;
}

#endif
