/*
 * Builds and paints two search strips from Qt widgets. The first mirrors a pane: the pane's change
 * signals lead to one refresh that rereads everything from the pane, and user actions go back to
 * the pane, whose signals then update the strip. It keeps no copy of the search state, and its
 * guarded pane pointer lets it outlive the pane. The second strip takes its title once from the
 * handoff it is given and passes its two button clicks to callbacks.
 */
#include "SearchBars.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/search/SavedSearches.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/TabTitle.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Resolved on each call rather than stored, so a repaint after a switch between light and dark
// picks up the right accent.
QColor accentAt(double opacity)
{
    QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(RuduzovaPalette::drawsDark());
    accent.setAlphaF(float(opacity));
    return accent;
}

// The pixmap is drawn once, with the parent's pixel ratio and the given color at that moment;
// later changes of either do not reach it.
QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent->devicePixelRatioF();
    // The image is made in device pixels: at a ratio of 2 it is 28 by 28. The ratio set on the
    // pixmap next brings it back to 14 by 14 points; without it the label would show only part of
    // an oversized image.
    QPixmap pixmap = QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(14, 14) * ratio, color));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(14, 14);
    return label;
}

// The order is that of the place menu's rows: a row's index picks the place here, and a place's
// position here picks the row. Reordering one side means reordering the texts set in refresh.
constexpr std::array scopePlaces{SearchablePane::SearchPlace::folder, SearchablePane::SearchPlace::home,
                                 SearchablePane::SearchPlace::everywhere};

// The place menu: where it is narrower than its place, the place is shortened
// in the middle as names are, so its start and "and below" stay in view.
class PlaceMenu final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // Draws the frame and arrow first, then the text. Only the style option's copy of the text is
    // shortened, so the item itself stays whole and currentText still gives the full place for the
    // tooltip.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The room for text is the style's edit field, which leaves out the arrow; 2 points are
        // held back from it.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = MiddleElidedLabel::elided(fontMetrics(), option.currentText, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// A null pane is allowed: nothing is connected to it, refresh returns at once and the menu rows
// stay blank.
SearchScopeBar::SearchScopeBar(PaneModel* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    setFont(systemFont(11));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);
    const QColor secondary = ChromeColors::secondary(palette());
    row->addWidget(symbolLabel(u"magnifyingglass"_s, secondary, this));
    // The place menu is as wide as its text where there is room; in a
    // narrow pane it gives way down to a few characters (whole in its
    // tooltip), so the bar fits the narrowest pane: what a pane shows never
    // widens it and never moves the divider between two panes.
    place_ = new PlaceMenu(this);
    place_->setFont(font());
    place_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // With no focus policy, a click on the menu or the buttons leaves the keyboard focus where it
    // was.
    place_->setFocusPolicy(Qt::NoFocus);
    // An explicit minimum overrides the width the layout would otherwise take from the size hint
    // of the longest row, which is what lets the menu shrink.
    place_->setMinimumWidth(placeMenuLeastWidth);
    // The rows start empty; refresh gives them their texts, since the first one depends on the
    // pane's location.
    for (int i = 0; i < 3; ++i)
        place_->addItem(QString());
    row->addWidget(place_);
    summary_ = new QLabel(this);
    // Tag and content conditions are free text, so something like <b> must appear as typed and not
    // be read as markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(font());
    // Ignored keeps the length of the summary out of the bar's width; together with the stretch of
    // 1 the label takes whatever room is left over.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ChromeColors::makeSecondary(summary_);
    row->addWidget(summary_, 1);
    count_ = new QLabel(this);
    count_->setFont(font());
    ChromeColors::makeSecondary(count_);
    row->addWidget(count_);
    save_ = new QPushButton(localized(u"Save…"_s), this);
    save_->setFont(font());
    save_->setToolTip(localized(u"Keep this search in the sidebar"_s));
    save_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(save_);
    done_ = new QPushButton(localized(u"Done"_s), this);
    done_->setFont(font());
    done_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(done_);
    // The buttons, too, give way in a narrow pane: to their text's width.
    for (QPushButton* button : {save_, done_})
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);

    // The activated signal comes only from a user's choice. Refresh sets the current row in code,
    // and with currentIndexChanged that would write the place back to the pane.
    connect(place_, &QComboBox::activated, this, [this](int index) {
        if (pane_ && index >= 0 && index < int(scopePlaces.size()))
            pane_->setSearchPlace(scopePlaces[index]);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (pane_)
            SavedSearches::shared().promptToSave(*pane_);
    });
    connect(done_, &QPushButton::clicked, this, &SearchScopeBar::done);
    // Any of these changes can affect several parts of the bar, so all lead to the same full
    // refresh and the order in which they arrive does not matter.
    if (pane) {
        connect(pane, &PaneModel::searchPlaceChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::filterChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::filterTextChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::isSearchingChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::showsSearchResultsChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::itemsChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::urlChanged, this, &SearchScopeBar::refresh);
        connect(pane, &PaneModel::virtualLocationChanged, this, &SearchScopeBar::refresh);
    }
    refresh();
}

bool SearchScopeBar::isShown(const PaneModel& pane)
{
    return pane.showsSearchResults() || pane.searchPlace() != SearchablePane::SearchPlace::folder;
}

// The parts follow a fixed order: kind, extensions, sizes, age, tag, content. Unset conditions add
// nothing, so an empty filter gives an empty string. For example files, pdf and docx, 7 days and
// the tag work give "Files · .pdf .docx · last 7 days · #work" before translation.
QString SearchScopeBar::summary(const SearchFilter& of)
{
    QStringList parts;
    if (of.kind == SearchFilter::Kind::files)
        parts.append(localized(u"Files"_s));
    else if (of.kind == SearchFilter::Kind::folders)
        parts.append(localized(u"Folders"_s));
    if (!of.extensions.isEmpty()) {
        QStringList dotted;
        for (const QString& extension : of.extensions)
            dotted.append(u'.' + extension);
        parts.append(dotted.join(u' '));
    }
    // The test is whether a bound is present, not whether it is nonzero, so a bound of 0 bytes is
    // still listed.
    if (of.minimumBytes)
        parts.append(u"≥ "_s + PaneStatusBar::byteText(*of.minimumBytes));
    if (of.maximumBytes)
        parts.append(u"≤ "_s + PaneStatusBar::byteText(*of.maximumBytes));
    if (of.modifiedWithinDays)
        parts.append(localizedFormat(u"last %ld days"_s, {*of.modifiedWithinDays}));
    if (!of.tag.isEmpty())
        parts.append(u'#' + of.tag);
    if (!of.content.isEmpty())
        parts.append(u"“"_s + of.content + u"”"_s);
    return parts.join(u" · "_s);
}

void SearchScopeBar::done()
{
    if (!pane_)
        return;
    // Each setter may emit signals whose handlers could delete the pane, so it is checked again
    // before every further step. The local pointer also means no member of the bar is read after
    // this line.
    QPointer<PaneModel> pane = pane_;
    pane->setFilterText(QString());
    if (pane)
        pane->setFilter(SearchFilter());
    if (pane)
        pane->setSearchesSubfolders(false);
    if (pane)
        pane->setSearchPlace(SearchablePane::SearchPlace::folder);
}

// Rebuilds every part from the pane's current state, so it can run at any time and repeatedly. It
// does nothing once the pane is gone.
void SearchScopeBar::refresh()
{
    if (!pane_)
        return;
    // A tag's files or the recent files lie anywhere and are only filtered
    // where they are: the line names what is shown, with no place to choose.
    const bool virtualLocation = pane_->virtualLocation().has_value();
    place_->setItemText(0, virtualLocation ? TabTitle::placeName(*pane_)
                                           : TextFormat::format(localized(u"In “%@” and below"_s),
                                                                {TabTitle::folderName(pane_->url())}));
    place_->setItemText(1, localized(u"In my home folder"_s));
    place_->setItemText(2, localized(u"Everywhere indexed"_s));
    // The position in the array is the row: the home place is found at position 1 and selects "In
    // my home folder". A virtual location overrides this with row 0, which then holds its name.
    const auto place = std::find(scopePlaces.begin(), scopePlaces.end(), pane_->searchPlace());
    place_->setCurrentIndex(virtualLocation ? 0 : int(place - scopePlaces.begin()));
    // Must follow the new texts and the new row, because it reads the text of the row now
    // selected.
    place_->setToolTip(place_->currentText());
    place_->setEnabled(!virtualLocation);
    const SearchFilter filter = pane_->filter();
    summary_->setVisible(!filter.isEmpty());
    summary_->setText(summary(filter));
    // The label may be cut in a narrow pane; the tooltip keeps the whole line readable.
    summary_->setToolTip(summary_->text());
    // The count shows only when results are listed and the search has ended, so no running number
    // is presented as the total. The text is set even while the label is hidden.
    const bool counts = !pane_->isSearching() && pane_->showsSearchResults();
    count_->setVisible(counts);
    count_->setText(TextFormat::format(localized(u"%ld found"_s), {qint64(pane_->items().size())}));
    save_->setVisible(pane_->isFiltering());
}

// A faint wash of the accent, 6 percent opaque, laid over whatever background lies beneath; the
// child widgets paint on top of it.
void SearchScopeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), accentAt(0.06));
}

// -- SearchContextBar

SearchContextBar::SearchContextBar(const RuduzovaHandoff& context, std::function<void()> onReturn,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    // The handoff is read only during construction, for the title, and no reference to it is kept.
    setFont(systemFont(12));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(symbolLabel(u"magnifyingglass"_s, palette().color(QPalette::WindowText), this));
    title_ = new QLabel(title(context), this);
    // The query is free text and must not be read as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(font());
    row->addWidget(title_);
    // The stretch takes the spare width and so pushes both buttons to the far edge.
    row->addStretch(1);
    return_ = new QPushButton(localized(u"Back to Quick Bar"_s), this);
    return_->setFont(font());
    return_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(return_);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setIcon(SymbolImage::icon(u"xmark"_s));
    // The button has only an icon, so this name is what a screen reader can announce.
    close_->setAccessibleName(localized(u"Close"_s));
    row->addWidget(close_);
    // The callback is moved into the connection and lives as long as it does. An empty one is
    // skipped, since calling an empty std::function throws. The close button works the same way.
    connect(return_, &QPushButton::clicked, this, [onReturn = std::move(onReturn)] {
        if (onReturn)
            onReturn();
    });
    connect(close_, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
}

// The number is the size of the handed-over hit list, widened to 64 bits for the format. The query
// report with 12 hits gives "Search “report” — 12 results" before translation.
QString SearchContextBar::title(const RuduzovaHandoff& context)
{
    return localizedFormat(u"Search “%@” — %ld results"_s, {context.query, qint64(context.hits.size())});
}

// Twice the opacity of the scope bar's wash, so this strip stands out more.
void SearchContextBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), accentAt(0.12));
}
