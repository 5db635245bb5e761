/*
 * Colours a widget's text by a role stored on the widget as a property. apply() stores the role
 * and installs the shared filter, which compares the palette with the role's current colour before
 * each paint and corrects it if needed.
 */
#include "SyncTextTone.h"

#include "app/looks/RuduzovaPalette.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

constexpr const char* syncTextToneProperty = "vorelSyncTextTone";

} // namespace

SyncTextTone& SyncTextTone::shared()
{
    // Created on first use and owned by the application object, which therefore has to exist by
    // then.
    static auto* filter = new SyncTextTone(QCoreApplication::instance());
    return *filter;
}

QColor SyncTextTone::color(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

void SyncTextTone::apply(QWidget* widget, PaletteColor::Role role)
{
    widget->setProperty(syncTextToneProperty, int(role));
    widget->removeEventFilter(&shared());
    widget->installEventFilter(&shared());
    widget->update();
}

bool SyncTextTone::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QColor wanted = color(PaletteColor::Role(widget->property(syncTextToneProperty).toInt()));
    // setPalette() asks for another paint, so setting it without this comparison would repaint
    // without end.
    if (widget->palette().color(QPalette::WindowText) != wanted || widget->palette().color(QPalette::ButtonText) != wanted) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, wanted);
        palette.setColor(QPalette::ButtonText, wanted);
        palette.setColor(QPalette::Text, wanted);
        widget->setPalette(palette);
    }
    // The event is passed on, so the widget still paints itself.
    return false;
}
