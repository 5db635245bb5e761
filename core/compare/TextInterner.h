#pragma once
// Numbers texts alike: equal texts (unit for unit) get the same number, the
// numbers counting from 0 in the order the texts were first seen.
//
// One open-addressing table sized up front for the expected count (it
// doubles when that proves too small) over a 64-bit hash of the UTF-16
// units. Texts are borrowed, neither copied nor allocated for: each must
// stay alive and unchanged as long as the interner. Not thread-safe; cost
// per text: one pass over its units, a probe of the table, and one
// comparison with each earlier text of equal hash. The hash has keys of its
// own in each process; the numbers never depend on them. Numbering a list
// at once fetches each text's place in the table ahead of its turn, so that
// large lists do not wait on memory text after text.

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TextInterner {
public:
    explicit TextInterner(std::size_t expected = 0);

    // The number of `borrowed`, which must outlive the interner.
    int number(QStringView borrowed) { return number(borrowed, hashOf(borrowed)); }

    // The numbers of `count` texts in order, as `number` gives them one by
    // one; `textAt(i)` gives the text of index i (a QStringView that must
    // outlive the interner) and is called once for each index, in order.
    // Each text is hashed while the texts a few places before it are looked
    // up, so that its place in the table is on its way when its turn comes
    // and its units are still in the cache for the comparison.
    template <typename TextAt>
    std::vector<int> numbers(std::size_t count, TextAt textAt)
    {
        constexpr std::size_t ahead = 16;
        std::array<QStringView, ahead> texts;
        std::array<std::uint64_t, ahead> hashes;
        const auto start = [&](std::size_t i) {
            texts[i % ahead] = textAt(i);
            hashes[i % ahead] = hashOf(texts[i % ahead]);
            __builtin_prefetch(&slots_[hashes[i % ahead] & mask_]);
        };
        for (std::size_t i = 0; i < std::min(ahead, count); ++i)
            start(i);
        std::vector<int> result(count);
        for (std::size_t i = 0; i < count; ++i) {
            const QStringView text = texts[i % ahead];
            const std::uint64_t hash = hashes[i % ahead];
            if (i + ahead < count)
                start(i + ahead);
            result[i] = number(text, hash);
        }
        return result;
    }

    std::size_t count() const { return texts_.size(); }

private:
    std::uint64_t hashOf(QStringView text) const;
    int number(QStringView text, std::uint64_t hash);
    void grow();

    // A slot holds the upper half of a text's hash and its number plus one;
    // 0 is an empty slot.
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    // The hash's keys, drawn once per process, so that no file can be made
    // to put its lines in one place of the table.
    std::array<std::uint64_t, 3> keys_{};
    std::vector<QStringView> texts_;
    std::vector<std::uint64_t> hashes_;
};
