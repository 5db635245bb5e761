#pragma once
// What the text typed into the quick bar asks for: a command (the text after
// ">"), a jump to a folder (the expanded path after "go:"), a search (the
// trimmed text) or nothing. Equal when the kind and the text are equal.

#include <QString>

struct QuickBarIntent {
    enum class Kind { command, navigate, search, empty };

    Kind kind = Kind::empty;
    QString text; // empty for empty

    static QuickBarIntent command(QString text) { return {Kind::command, std::move(text)}; }
    static QuickBarIntent navigate(QString path) { return {Kind::navigate, std::move(path)}; }
    static QuickBarIntent search(QString text) { return {Kind::search, std::move(text)}; }
    static QuickBarIntent empty() { return {}; }

    bool operator==(const QuickBarIntent&) const = default;
};
