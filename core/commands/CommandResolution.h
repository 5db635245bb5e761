#pragma once
// What a matched command needs before it can run: nothing (ready, with its
// argument when one was typed), an argument (with the usage line), no
// argument (with the usage line), or selected items. Equal when the kind and
// its payload are equal.

#include <QString>

#include <optional>

struct CommandResolution {
    enum class Kind { ready, needsArgument, unexpectedArgument, needsSelection };

    Kind kind = Kind::ready;
    std::optional<QString> argument; // ready only
    QString usage;                   // needsArgument and unexpectedArgument only

    static CommandResolution ready(std::optional<QString> argument) { return {Kind::ready, std::move(argument), {}}; }
    static CommandResolution needsArgument(QString usage) { return {Kind::needsArgument, std::nullopt, std::move(usage)}; }
    static CommandResolution unexpectedArgument(QString usage)
    {
        return {Kind::unexpectedArgument, std::nullopt, std::move(usage)};
    }
    static CommandResolution needsSelection() { return {Kind::needsSelection, std::nullopt, {}}; }

    bool operator==(const CommandResolution&) const = default;
};
