#pragma once
// The What's New window's content: one block per version, newest first,
// each with its new features, changes and fixes, and a Close button (Return)
// that closes the window. Main thread only.

#include "core/release/ReleaseNotes.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString version;
        ReleaseNotes::Texts texts;
        bool operator==(const Entry&) const = default;
    };

    // The entries of the releases that have notes in one of the languages,
    // in order; a release with none of them is left out.
    static QList<Entry> entries(const QList<ReleaseNotes::Release>& releases, const QStringList& languages);

    WhatsNewView(QList<Entry> entries, std::function<void()> close, QWidget* parent = nullptr);

    const QList<Entry>& shownEntries() const { return entries_; }
    QPushButton* closeButton() const { return closeButton_; }

private:
    QWidget* makeBlock(const Entry& entry);

    QList<Entry> entries_;
    QPushButton* closeButton_ = nullptr;
};
