/*
 * Turns release notes into a scrolling column of text above a fixed Close button. The static
 * filter runs first and picks one language's texts per release; its result is handed to the
 * constructor, which keeps it and builds all the widgets at once. Nothing is rebuilt afterwards,
 * so a different list or language needs a new view.
 */
#include "app/release/WhatsNewView.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/SymbolImage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Keeps the order of `releases` and sorts nothing, so the caller decides which version stands on
// top.
QList<WhatsNewView::Entry> WhatsNewView::entries(const QList<ReleaseNotes::Release>& releases,
                                                 const QStringList& languages)
{
    QList<Entry> result;
    for (const ReleaseNotes::Release& release : releases) {
        if (const std::optional<ReleaseNotes::Texts> texts = release.textsPreferring(languages))
            result.append({release.version, *texts});
    }
    return result;
}

WhatsNewView::WhatsNewView(QList<Entry> entries, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , entries_(std::move(entries))
{
    setObjectName(u"whatsNewView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which makes long lines wrap; with the
    // horizontal bar off, wider content could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);
    // Reads the member, since the parameter `entries` was moved from above.
    for (const Entry& entry : entries_)
        column->addWidget(makeBlock(entry));
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    closeButton_ = new QPushButton(localized(u"Close"_s), this);
    closeButton_->setDefault(true);
    closeButton_->setAutoDefault(true);
    // Inside the lambda `close` is the captured function, not QWidget::close(); when it is empty,
    // a click does nothing.
    connect(closeButton_, &QPushButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
}

QWidget* WhatsNewView::makeBlock(const Entry& entry)
{
    // Made without a parent: adding it to the content's column gives it one, and with that its
    // owner.
    auto* block = new QWidget;
    block->setObjectName(u"whatsNewEntry"_s);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* title = new QLabel(TextFormat::format(localized(u"Version %@"_s), {entry.version}), block);
    title->setFont(systemFont(17, QFont::Bold));
    column->addWidget(title);

    // `lines` refers into `entry`, so a Section must not outlive this call. `title` is the
    // untranslated key, looked up when the heading is made.
    struct Section {
        const char* title;
        const char* symbol;
        QColor colour;
        const QStringList& lines;
    };
    const Section sections[] = {
        {"New features", "plus.circle.fill", QColor(0x34, 0xc7, 0x59), entry.texts.added},
        {"Changes", "arrow.triangle.2.circlepath.circle.fill", QColor(0x00, 0x7a, 0xff), entry.texts.changed},
        {"Fixes", "wrench.and.screwdriver.fill", QColor(0xff, 0x95, 0x00), entry.texts.fixed},
    };
    for (const Section& section : sections) {
        // With two added lines, no changed ones and one fix, the block gets two headings and three
        // bullets.
        if (section.lines.isEmpty())
            continue;
        auto* sectionLayout = new QVBoxLayout;
        sectionLayout->setSpacing(5);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(4);
        auto* icon = new QLabel(block);
        icon->setPixmap(QPixmap::fromImage(
            SymbolImage::tinted(QString::fromLatin1(section.symbol), QSize(14, 14), section.colour)));
        heading->addWidget(icon);
        auto* name = new QLabel(localized(QString::fromUtf8(section.title)), block);
        name->setFont(systemFont(12, QFont::DemiBold));
        heading->addWidget(name);
        heading->addStretch(1);
        sectionLayout->addLayout(heading);
        for (const QString& text : section.lines) {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(4, 0, 0, 0);
            line->setSpacing(6);
            auto* bullet = new QLabel(u"•"_s, block);
            bullet->setForegroundRole(QPalette::PlaceholderText);
            bullet->setAlignment(Qt::AlignTop);
            // Keeps the bullet beside the first line when the text wraps.
            line->addWidget(bullet, 0, Qt::AlignTop);
            auto* label = new QLabel(text, block);
            label->setObjectName(u"whatsNewLine"_s);
            // Without this QLabel guesses the format, and a note holding something like <b> could
            // lose it as markup.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setFont(systemFont(12));
            line->addWidget(label, 1);
            sectionLayout->addLayout(line);
        }
        column->addLayout(sectionLayout);
    }
    return block;
}
