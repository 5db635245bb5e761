#pragma once
// The content of the transfer panel: a vertically scrolling column with one
// card per listed job, in this order: progress jobs, backup runs,
// compressions, remote transfers, then every local job as a stall banner
// directly followed by its card. Under the xp, seven and modern looks a
// waiting, running or paused local job has the classic copy card of that
// look; a finished or cancelled one, and every local job under mac, has the
// local transfer card.
//
// The look fixes the background (xp a warm grey, seven white, the others
// the window background) and the margin around the column (14 under mac, 0
// otherwise); it is read again whenever the column is rebuilt, which
// happens on every change of one of the center's lists and when a local job
// changes its card. A card is kept while its job keeps its kind of card, so
// its expanded details survive rebuilds. GUI thread only.

#include "TransferLook.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class OperationCenter;
class QVBoxLayout;

class TransferWindowView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int cardSpacing = 10;
    static constexpr int macMargin = 14;

    explicit TransferWindowView(OperationCenter& center, QWidget* parent = nullptr);

    TransferLook look() const { return look_; }
    // The cards in column order (banners included), for tests and screenshots.
    QList<QWidget*> cards() const;

    // Builds the column again from the center's lists (at most once a turn
    // when scheduled).
    void rebuild();

private:
    void scheduleRebuild();
    QWidget* cardFor(const QString& key, const std::function<QWidget*()>& make);

    OperationCenter& center_;
    TransferLook look_ = TransferLook::mac;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QHash<QString, QPointer<QWidget>> cards_;
    QHash<QString, QPointer<QWidget>> nextCards_;
    bool rebuildQueued_ = false;
};
