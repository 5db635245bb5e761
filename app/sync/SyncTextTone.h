#pragma once
// The text colour of a label or switch of the folder-sync sheets, taken
// from the current look each time the widget paints: the secondary text
// colour of explanation lines, or orange for a problem that blocks the
// confirming button. One shared event filter serves every widget.
//
// GUI thread only.

#include "app/looks/PaletteColor.h"

#include <QObject>

class QWidget;

class SyncTextTone : public QObject {
    Q_OBJECT
public:
    // Paints the widget's text in the role from now on.
    static void apply(QWidget* widget, PaletteColor::Role role);
    // The role's colour in the current look.
    static QColor color(PaletteColor::Role role);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static SyncTextTone& shared();
};
