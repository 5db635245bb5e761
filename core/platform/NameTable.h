#pragma once
// One table of an enumeration's raw values, read both ways: the name of a
// value, and the value a raw name stands for (unknown names give nothing).
//
//   constexpr auto names = nameTable<Kind>({{Kind::files, u"files"}, {Kind::folders, u"folders"}});
//   names.name(Kind::files) == u"files"_s;  names.value(u"folders") == Kind::folders;

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

template <typename E>
struct NameRow {
    E value;
    std::u16string_view name;
};

template <typename E, std::size_t N>
struct NameTable {
    using Row = NameRow<E>;
    std::array<Row, N> rows;

    // The raw value; empty for a value the table does not hold.
    QString name(E value) const
    {
        for (const Row& row : rows)
            if (row.value == value)
                return QString(reinterpret_cast<const QChar*>(row.name.data()), qsizetype(row.name.size()));
        return {};
    }

    std::optional<E> value(QStringView raw) const
    {
        for (const Row& row : rows)
            if (raw == QStringView(row.name.data(), qsizetype(row.name.size())))
                return row.value;
        return std::nullopt;
    }

    // Every value, in the table's order.
    std::array<E, N> values() const
    {
        std::array<E, N> all{};
        for (std::size_t i = 0; i < N; ++i)
            all[i] = rows[i].value;
        return all;
    }
};

template <typename E, std::size_t N>
constexpr NameTable<E, N> nameTable(const NameRow<E> (&rows)[N])
{
    NameTable<E, N> table{};
    for (std::size_t i = 0; i < N; ++i)
        table.rows[i] = rows[i];
    return table;
}
