#pragma once
// The plain-text area every text view of the application is made of: a
// QPlainTextEdit that takes in only plain text. Whatever brings text in (the
// paste key, the context menu's Paste, a middle click pasting the X
// selection, a drop) arrives as the source's text, checked to be there, and
// goes in with one QTextCursor::insertText over the selection: one edit, one
// undo step. A source without text (a clipboard whose owner has gone, say,
// which lists no formats) inserts nothing and is not offered as pasteable.
//
// Qt's own insertion reads the first of the source's formats without
// checking that there is one, and so crashes on an empty clipboard on the
// Qt releases Debian 12 ships; this area never reaches it. Main thread only.

#include <QPlainTextEdit>
#include <QString>

#include <optional>

class QMimeData;

class PlainTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PlainTextArea(QWidget* parent = nullptr);
    explicit PlainTextArea(const QString& text, QWidget* parent = nullptr);

    // The text a paste or drop of `source` brings: none without a source,
    // without text, or with an empty one.
    static std::optional<QString> insertableText(const QMimeData* source);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};
