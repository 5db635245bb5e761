#pragma once
// Numbers texts alike: equal texts (unit for unit) get the same number, the
// numbers counting from 0 in the order the texts were first seen.
//
// One open-addressing table sized up front for the expected count (it
// doubles when that proves too small) over a 64-bit hash of the UTF-16
// units. Texts are borrowed, neither copied nor allocated for: each must
// stay alive and unchanged as long as the interner. Not thread-safe; cost
// per text: one pass over its units, a probe of the table, and one
// comparison with each earlier text of equal hash. Numbering a list at once
// hashes it first and fetches each text's place in the table ahead of its
// turn, so that large lists do not wait on memory text after text.

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TextInterner {
public:
    explicit TextInterner(std::size_t expected = 0);

    // The number of `borrowed`, which must outlive the interner.
    int number(QStringView borrowed);
    // The numbers of `borrowed`, in order, as `number` gives them one by one.
    std::vector<int> numbers(std::span<const QStringView> borrowed);

    std::size_t count() const { return texts_.size(); }

private:
    struct Found {
        std::size_t slot;
        int number; // -1: not yet known, and `slot` is where it goes
    };

    Found find(QStringView text, std::uint64_t hash) const;
    int add(QStringView text, std::uint64_t hash, std::size_t slot);
    void grow();

    // A slot holds the upper half of the text's hash and its number plus
    // one; 0 is an empty slot.
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::vector<QStringView> texts_;
    std::vector<std::uint64_t> hashes_;
};
