#pragma once
// What a command accepts after its name: a path, a text (each required or
// optional) or nothing. Equal when the kind and `required` are equal.

struct CommandArgument {
    enum class Kind { none, path, text };

    Kind kind = Kind::none;
    bool required = false; // always false for none

    static CommandArgument none() { return {}; }
    static CommandArgument path(bool required) { return {Kind::path, required}; }
    static CommandArgument text(bool required) { return {Kind::text, required}; }

    bool operator==(const CommandArgument&) const = default;
};
