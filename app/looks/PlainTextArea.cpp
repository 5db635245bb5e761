/*
 * Narrows what a paste or drop may bring to non-empty plain text; the offer and the insertion both
 * go through insertableText(), so they agree.
 */
#include "PlainTextArea.h"

#include <QMimeData>
#include <QTextCursor>

PlainTextArea::PlainTextArea(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

PlainTextArea::PlainTextArea(const QString& text, QWidget* parent)
    : QPlainTextEdit(text, parent)
{
}

std::optional<QString> PlainTextArea::insertableText(const QMimeData* source)
{
    if (!source || !source->hasText())
        return std::nullopt;
    QString text = source->text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool PlainTextArea::canInsertFromMimeData(const QMimeData* source) const
{
    return !isReadOnly() && insertableText(source).has_value();
}

void PlainTextArea::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly())
        return;
    const std::optional<QString> text = insertableText(source);
    if (!text)
        return;
    // textCursor() returns a copy: the insertion edits the document, and setting the copy back
    // leaves the caret behind the new text.
    QTextCursor cursor = textCursor();
    cursor.insertText(*text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
