/*
 * Hosts one replaceable content widget and swaps it when the look or layout changes. Change
 * signals are funnelled into a queued call guarded by a pending flag, and the rebuild deletes the
 * old widget, picks a maker by the current layout and inserts the new one. The makers sit in one
 * static set shared by every instance.
 */
#include "ThemedRuduzovaView.h"

#include "app/explorer/RuduzovaLayout.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/platform/Appearance.h"
#include "app/window/RuduzovaView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* layoutPlaceholder(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Hands out a mutable reference, so a replaced maker takes effect at the next rebuild; content
// already on screen stays as it is.
ThemedRuduzovaView::ContentMakers& ThemedRuduzovaView::contentMakers()
{
    static ContentMakers makers{
        [](RuduzovaModel* model, QWidget* parent) -> QWidget* { return new RuduzovaView(model, parent); },
        [](RuduzovaModel*, QWidget* parent) -> QWidget* {
            return layoutPlaceholder(localized(QStringLiteral("Commander")), parent);
        },
        [](RuduzovaModel*, QWidget* parent) -> QWidget* {
            return layoutPlaceholder(localized(QStringLiteral("DOS")), parent);
        },
    };
    return makers;
}

ThemedRuduzovaView::ThemedRuduzovaView(RuduzovaPreferences& preferences, RuduzovaModel* model, QWidget* parent)
    : QWidget(parent), preferences_(preferences), model_(model), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&preferences_, &RuduzovaPreferences::styleChanged, this, &ThemedRuduzovaView::rebuildLater);
    connect(&preferences_, &RuduzovaPreferences::layoutChanged, this, &ThemedRuduzovaView::rebuildLater);
    // A modern look drawn dark or light is a different look for every view.
    connect(&Appearance::shared(), &Appearance::darkChanged, this, [this] {
        if (RuduzovaStyle::currentStyle().isModern())
            rebuildLater();
    });
    rebuild();
}

// The first request in a turn sets the flag and queues the rebuild; a style change followed at
// once by a layout change therefore builds once, with both new values.
void ThemedRuduzovaView::rebuildLater()
{
    // The change may come from a menu or button inside the content, whose
    // handler is still running: the old content goes once it has returned.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before building, so a change signalled during the build queues another one.
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void ThemedRuduzovaView::rebuild()
{
    if (content_) {
        layout_->removeWidget(content_);
        delete content_.data();
    }
    const ContentMakers& makers = contentMakers();
    // Starts at the explorer maker, which a value matching no case would keep.
    const ContentMaker* maker = &makers.explorer;
    switch (preferences_.layout()) {
    case RuduzovaLayout::ruduzova:
        maker = &makers.explorer;
        break;
    case RuduzovaLayout::commander:
        maker = &makers.commander;
        break;
    case RuduzovaLayout::dos:
        maker = &makers.dos;
        break;
    }
    // Deleting the old content has already nulled the QPointer.
    content_ = (*maker)(model_.data(), this);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
    setPalette(colours);
    setAutoFillBackground(true);
    layout_->addWidget(content_);
    ++buildCount_;
}
