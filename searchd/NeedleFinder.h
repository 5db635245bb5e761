#pragma once
// Finds one byte string in a long text again and again (the name arenas of
// the index). Two selective bytes of the needle are compared at 32 (or 16)
// positions at once; the whole needle is compared only where both agree.
// Bytes that most names hold (the name separator, '.', blanks and the usual
// word separators) are passed over when choosing the two, so that ".jpg\0"
// is not tested at every name's end.
//
// find() answers as memmem() over text[from, to) would.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class NeedleFinder {
public:
    static constexpr size_t NotFound = size_t(-1);

    explicit NeedleFinder(QByteArray needle);

    // The first position p >= from with the needle at text[p, p + size) and
    // p + size <= to; NotFound when there is none.
    size_t find(const char* text, size_t from, size_t to) const;

    const QByteArray& needle() const { return needle_; }

private:
    size_t findWide(const char* text, size_t from, size_t lastStart, size_t& stoppedAt) const;
    size_t findSse(const char* text, size_t from, size_t lastStart, size_t& stoppedAt) const;
    // The first start at + k, for each bit k set in `candidates`, where the
    // whole needle matches.
    size_t firstMatch(const char* text, size_t at, uint32_t candidates) const;

    QByteArray needle_;
    size_t first_ = 0;  // offsets of the two bytes compared in bulk
    size_t second_ = 0;
};
