/*
 * Draws and drives the navigation row above a folder's list: a breadcrumb that swaps places with a
 * text field, and around it the buttons and the search field. In the breadcrumb, showSegments
 * builds the buttons from the URL and fitSegments decides which of them are visible, at once and
 * again on the next turn when the layout has settled. Segment clicks and typed paths both leave
 * through one navigate callback; the row answers it by activating the pane, navigating it and
 * handing the focus back. The pane's signals then flow the other way and update the buttons, the
 * breadcrumb or the label. Since a bar can be replaced while its own callback is still running,
 * widgets are discarded with deleteLater and deferred work holds a QPointer.
 */
#include "AddressBar.h"

#include "app/explorer/PaneModel.h"
#include "core/filemodel/FileMetadata.h"
#include "app/localization/Localization.h"
#include "app/looks/CommandMenu.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/platform/SystemBeep.h"
#include "app/window/FolderSearchField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QColor addressSecondaryColor(bool dark)
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
}

QColor addressLabelColor(bool dark)
{
    return PaletteColor::system(PaletteColor::Role::label).resolved(dark);
}

// One segment: its name verbatim in the primary colour, never squeezed,
// except that a name wider than the whole strip is shortened in the middle
// to the room it is given, with the whole name as its tooltip.
class SegmentButton final : public QAbstractButton {
public:
    SegmentButton(const QString& name, bool chevron, QWidget* parent) : QAbstractButton(parent), chevron_(chevron)
    {
        setText(name);
        if (oneLineText(name) != name)
            setToolTip(name); // the marks stand for characters: the tooltip shows them as they are
        setFocusPolicy(Qt::NoFocus);
        setFont(systemFont(13));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // The width the whole name needs.
    int fullWidth() const
    {
        // The 4 extra pixels are slack beyond the measured text, so a segment given its full width
        // has a text area wider than the name. limitWidth and sizeHint both compare against this
        // value.
        return (chevron_ ? chevronWidth + spacing : 0) + QFontMetrics(font()).horizontalAdvance(oneLineText(text())) + 4;
    }

    // At most `room` wide (never less than a few characters); none: the whole name.
    void limitWidth(std::optional<int> room)
    {
        // The floor is the chevron part plus four "…" widths. With a 12 pixel "…" and a chevron
        // that is 9 + 2 + 48 = 59, so a room of 20, or a negative one in a very narrow strip,
        // becomes 59.
        const int least = (chevron_ ? chevronWidth + spacing : 0) + QFontMetrics(font()).horizontalAdvance(u"…"_s) * 4;
        if (room)
            room = std::max(*room, least);
        // fitSegments runs at least twice per resize, so an unchanged limit must not invalidate
        // the layout again.
        if (room == room_)
            return;
        room_ = room;
        // Replaces the constructor's tooltip, so both reasons for having one are tested here: the
        // name is cut, or its one-line form differs from the real name. A name that fits again
        // loses its tooltip.
        setToolTip((room_ && *room_ < fullWidth()) || oneLineText(text()) != text() ? text() : QString());
        // The size policy is Fixed, so the layout gives exactly sizeHint and has to be told that
        // it changed.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const int width = fullWidth();
        return {room_ ? std::min(width, *room_) : width, AddressBar::fieldHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = RuduzovaPalette::drawsDark();
        int x = 0;
        if (chevron_) {
            // The symbol is rendered in device pixels and drawn into a 9 by 9 logical square: at a
            // ratio of 2 it is an 18 by 18 image, which stays sharp.
            const QSize pixels = QSize(9, 9) * devicePixelRatioF();
            painter.drawImage(QRectF(0, (height() - 9) / 2.0, 9, 9),
                              SymbolImage::tinted(u"chevron.right"_s, pixels, addressSecondaryColor(dark)));
            x = chevronWidth + spacing;
        }
        painter.setFont(font());
        painter.setPen(addressLabelColor(dark));
        // Set after the chevron is drawn, so a press dims the name alone.
        if (isDown())
            painter.setOpacity(0.6);
        const QRect area(x, 0, width() - x, height());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         MiddleElidedLabel::elided(painter.fontMetrics(), text(), area.width()));
    }

private:
    static constexpr int chevronWidth = 9;
    static constexpr int spacing = 2;
    bool chevron_;
    std::optional<int> room_;
};

} // namespace

// -- Navigation buttons

void NavigationButtonLabel::paint(QPainter& painter, const QRectF& rect, bool dark) const
{
    paintToolbarSymbol(painter, rect, symbol, 14, enabled, dark);
}

NavigationButtonLabel navigationButtonLabel(const QString& symbol, bool enabled)
{
    return {symbol, enabled};
}

NavigationButton::NavigationButton(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(NavigationButtonLabel::frame);
    setToolTip(localized(help));
    setAccessibleName(localized(help));
}

void NavigationButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    navigationButtonLabel(symbol_, isEnabled()).paint(painter, QRectF(rect()), RuduzovaPalette::drawsDark());
}

// -- AddressBar

AddressBar::AddressBar(const QUrl& url, std::function<void(const QUrl&)> navigate, QWidget* parent)
    : QWidget(parent), url_(url), navigate_(std::move(navigate))
{
    // The two faces, browsing_ and editor_, share one layout and exactly one is visible at a time;
    // isEditing_ tells which. showSegments comes last because it needs the icon, the strip and its
    // layout.
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    browsing_ = new QWidget(this);
    auto* browsing = new QHBoxLayout(browsing_);
    browsing->setContentsMargins(8, 0, 0, 0);
    browsing->setSpacing(0);
    icon_ = new QLabel(browsing_);
    icon_->setFixedSize(16, 16);
    browsing->addWidget(icon_);
    strip_ = new QScrollArea(browsing_);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content grow to the whole viewport, so that the area right of the last segment
    // belongs to stripContent_ and a press there reaches eventFilter.
    strip_->setWidgetResizable(true);
    strip_->setFocusPolicy(Qt::NoFocus);
    strip_->viewport()->setAutoFillBackground(false);
    strip_->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    stripContent_ = new QWidget;
    stripContent_->setAutoFillBackground(false);
    stripContent_->setObjectName(u"segmentStrip"_s);
    stripContent_->installEventFilter(this);
    stripLayout_ = new QHBoxLayout(stripContent_);
    stripLayout_->setContentsMargins(8, 0, 8, 0);
    stripLayout_->setSpacing(2);
    strip_->setWidget(stripContent_);
    browsing->addWidget(strip_, 1);
    stack->addWidget(browsing_, 1);

    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setTextMargins(8, 0, 8, 0);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    editor_->installEventFilter(this);
    editor_->hide();
    stack->addWidget(editor_, 1);
    connect(editor_, &QLineEdit::returnPressed, this, &AddressBar::commitTypedPath);

    showSegments();
}

QList<AddressBar::Segment> AddressBar::segments(const QUrl& of)
{
    QList<Segment> result;
    // "/srv/data/../www" is cleaned to "/srv/www" and yields "/", "/srv" and "/srv/www". A URL
    // that is not a local file gives an empty path and so no segments, which is what the bar made
    // with an empty QUrl relies on.
    const QString path = QDir::cleanPath(of.adjusted(QUrl::NormalizePathSegments).toLocalFile());
    if (!path.startsWith(u'/'))
        return result;
    result.append({localized(u"Computer"_s), QUrl::fromLocalFile(u"/"_s)});
    QString accumulated;
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        accumulated += u'/' + component;
        // Only the shown name goes through the file system encoding and back; the URL is built
        // from the component as it stands.
        result.append({QFile::decodeName(QFile::encodeName(component)), QUrl::fromLocalFile(accumulated)});
    }
    return result;
}

void AddressBar::setUrl(const QUrl& url)
{
    // Comes before the comparison, so being given the same folder still closes the field.
    if (isEditing_)
        endEditing();
    if (url == url_)
        return;
    url_ = url;
    showSegments();
}

QString AddressBar::text() const
{
    return editor_->text();
}

void AddressBar::showSegments()
{
    // A segment's click can lead through navigate_ and setUrl back to here while that button is
    // still emitting its signal, so it must not be deleted on the spot.
    for (QAbstractButton* button : segmentButtons_)
        button->deleteLater();
    segmentButtons_.clear();
    segmentURLs_.clear();
    // Deleting a layout item leaves its widget alive. The "…" button therefore survives each
    // rebuild and is put back as the first item below.
    while (QLayoutItem* item = stripLayout_->takeAt(0))
        delete item;
    icon_->setPixmap(styledIcon(url_).pixmap(QSize(16, 16), devicePixelRatioF()));
    // Created once and reused. Its handler reads elidedURL_ at the time of the click, as
    // fitSegments changes the target whenever the width changes.
    if (!elision_) {
        elision_ = new SegmentButton(u"…"_s, false, stripContent_);
        elision_->setObjectName(u"elidedSegments"_s);
        connect(elision_, &QAbstractButton::clicked, this, [this] {
            if (navigate_ && elidedURL_.isValid())
                navigate_(elidedURL_);
        });
    }
    elision_->hide();
    stripLayout_->addWidget(elision_);
    const QList<Segment> list = segments(url_);
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto* button = new SegmentButton(list[i].name, i > 0, stripContent_);
        const QUrl target = list[i].url;
        connect(button, &QAbstractButton::clicked, this, [this, target] {
            if (navigate_)
                navigate_(target);
        });
        stripLayout_->addWidget(button);
        segmentButtons_.append(button);
        segmentURLs_.append(target);
    }
    // Takes up the spare width, so segments that are narrower than the strip stay together at the
    // left.
    stripLayout_->addStretch(1);
    fitSegments();
    scrollToLastSegment();
}

// Works from size hints and not from the present geometry, so it gives the same answer before and
// after a layout pass. It needs the strip's own width, though, which is why scrollToLastSegment
// calls it again later.
void AddressBar::fitSegments()
{
    if (segmentButtons_.isEmpty() || !elision_)
        return;
    const QMargins margins = stripLayout_->contentsMargins();
    const int room = strip_->viewport()->width() - margins.left() - margins.right();
    const int spacing = stripLayout_->spacing();
    // A last name wider than the strip is shortened to what is left beside "…".
    if (room > 0) {
        const bool alone = segmentButtons_.size() == 1;
        // The cast holds because showSegments puts nothing but SegmentButton objects into the
        // list. With 300 pixels of room, a "…" of 16 and a spacing of 2, the last name may take
        // 282; a lone root segment may take all 300, since nothing can be hidden before it.
        static_cast<SegmentButton*>(segmentButtons_.last())
            ->limitWidth(room - (alone ? 0 : elision_->sizeHint().width() + spacing));
    }
    int used = 0;
    qsizetype first = segmentButtons_.size();
    // From the last segment leftwards, while it fits beside the "…" the hidden ones need.
    while (first > 0) {
        // Example with room 200, "…" 14, spacing 2 and widths 60, 70, 80, 90: the last takes 90;
        // the third needs 82 more, and 90 + 82 + 16 = 188 fits; the second needs 72, and 172 + 72
        // + 16 = 260 does not. The loop stops with first = 2, hiding two segments.
        const int width = segmentButtons_[first - 1]->sizeHint().width() + (used > 0 ? spacing : 0);
        // Reaching the root segment means nothing is hidden, so no space is kept for the "…" then.
        const int elision = first - 1 > 0 ? elision_->sizeHint().width() + spacing : 0;
        // The first test exempts the last segment, which is shown however little room there is.
        if (first < segmentButtons_.size() && used + width + elision > room)
            break;
        used += width;
        --first;
    }
    for (qsizetype i = 0; i < segmentButtons_.size(); ++i)
        segmentButtons_[i]->setVisible(i >= first);
    elision_->setVisible(first > 0);
    // The nearest hidden segment is the one just before the first visible one: with first = 2 it
    // is index 1.
    elidedURL_ = first > 0 ? segmentURLs_[first - 1] : QUrl();
    elision_->setToolTip(first > 0 ? QDir::cleanPath(elidedURL_.toLocalFile()) : QString());
}

void AddressBar::scrollToLastSegment()
{
    if (segmentButtons_.isEmpty())
        return;
    QPointer<AddressBar> self(this);
    // Waits a turn because neither the viewport's width nor the scroll bar's range is final while
    // the layout is pending. The fit is repeated with the real width before the range is read.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->segmentButtons_.isEmpty())
            return;
        self->fitSegments();
        self->stripContent_->adjustSize();
        QScrollBar* bar = self->strip_->horizontalScrollBar();
        bar->setValue(bar->maximum());
    });
}

void AddressBar::beginEditing(bool selectingPath)
{
    // An empty URL gives an empty text, which is how the field over Recents or a tag starts out
    // blank.
    editor_->setText(url_.toLocalFile());
    isEditing_ = true;
    // Marks this round of editing, so that a focus-loss timer left from an earlier round can tell
    // that it is out of date.
    ++editCount_;
    browsing_->hide();
    editor_->show();
    update();
    QPointer<AddressBar> self(this);
    // Editing may have ended again before this runs, and focus must not go to a hidden field;
    // hence the second look at isEditing_.
    QTimer::singleShot(0, this, [self, selectingPath] {
        if (!self || !self->isEditing_)
            return;
        self->editor_->setFocus(Qt::MouseFocusReason);
        if (selectingPath)
            self->editor_->selectAll();
    });
}

void AddressBar::commitTypedPath()
{
    QString typed = editor_->text();
    qsizetype start = 0;
    qsizetype end = typed.size();
    while (start < end && (typed[start] == u' ' || typed[start] == u'\t'))
        ++start;
    while (end > start && (typed[end - 1] == u' ' || typed[end - 1] == u'\t'))
        --end;
    // "  ~/Docs" followed by a tab is cut to "~/Docs" before the expansion, as a leading blank
    // would keep "~" from being the first character.
    const QString path = PathExpander::expand(typed.mid(start, end - start), QDir::homePath());
    const QFileInfo info(path);
    if (!path.startsWith(u'/') || !info.exists()) {
        SystemBeep::beep();
        return;
    }
    // Editing ends before navigating, so the setUrl that may follow finds the field closed.
    // onEndEditing must not delete the bar directly, because navigate_ is still read from it
    // below.
    endEditing();
    const QUrl target = QUrl::fromLocalFile(path);
    // For an existing file such as "/etc/hosts" the target is its folder, "/etc".
    if (navigate_)
        navigate_(info.isDir() ? target : QUrl::fromLocalFile(info.absolutePath()));
}

void AddressBar::endEditing()
{
    if (!isEditing_)
        return;
    // Cleared before the field is hidden: hiding a focused field sends it a FocusOut, which
    // eventFilter ignores once this is false. It also makes a nested call return at once.
    isEditing_ = false;
    editor_->hide();
    browsing_->show();
    update();
    scrollToLastSegment();
    // closeTypedPlace sets onEndEditing to null while it is being called from here; the local copy
    // keeps the running function alive.
    if (const std::function<void()> ended = onEndEditing) // it may replace the callback
        ended();
}

void AddressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame depends on isEditing_, so beginEditing and endEditing each call update. The
    // half-pixel inset puts the edge on pixel centres inside the widget.
    ThemedField{isEditing_}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), RuduzovaPalette::drawsDark());
}

void AddressBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSegments();
    scrollToLastSegment();
}

bool AddressBar::eventFilter(QObject* watched, QEvent* event)
{
    // Segment buttons receive their own presses, so only those on the strip's free area arrive
    // here.
    if (watched == stripContent_ && event->type() == QEvent::MouseButtonPress) {
        beginEditing();
        return true;
    }
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The field closes first, so onEscape can move the focus without a FocusOut starting
            // another end of editing.
            endEditing();
            if (onEscape)
                onEscape();
            return true;
        }
        if (event->type() == QEvent::FocusOut && isEditing_) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A menu or a tooltip opening over the field is not a move elsewhere.
            // Unless editing began again meanwhile (the keys came back at once).
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                QTimer::singleShot(0, this, [self = QPointer<AddressBar>(this), edit = editCount_] {
                    // If editing restarts in the same turn, this timer runs before the one that
                    // focuses the field, so hasFocus is still false. The counter settles it:
                    // captured as 3 and now 4, it leaves the new round open.
                    if (self && !self->editor_->hasFocus() && self->editCount_ == edit)
                        self->endEditing();
                });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// -- AddressRow

namespace {

// "Recents" with the clock, or a tag's name with the tag symbol, boxed like
// the breadcrumb; not clickable.
class LocationLabel final : public QWidget {
public:
    LocationLabel(QString symbol, QString text, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), text_(std::move(text))
    {
        setFixedHeight(AddressBar::fieldHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(text_);
        setToolTip(text_);
    }
    QString text() const { return text_; }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = RuduzovaPalette::drawsDark();
        ThemedField{false}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dark);
        const QSize pixels = QSize(14, 14) * devicePixelRatioF();
        painter.drawImage(QRectF(8, (height() - 14) / 2.0, 14, 14),
                          SymbolImage::tinted(symbol_, pixels, addressSecondaryColor(dark)));
        painter.setFont(systemFont(13));
        painter.setPen(addressLabelColor(dark));
        // The text starts after the 8 pixel margin, the 14 pixel symbol and a gap of 6, and ends 8
        // before the right edge: a label 200 wide leaves it 164.
        const QRect textRect(8 + 14 + 6, 0, width() - 8 - 14 - 6 - 8, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         MiddleElidedLabel::elided(painter.fontMetrics(), text_, textRect.width()));
    }

private:
    QString symbol_;
    QString text_;
};

} // namespace

AddressRow::AddressRow(PaneModel* pane, std::function<void()> activate, std::function<void()> returnFocus,
                       QWidget* parent)
    : QWidget(parent), pane_(pane), activate_(std::move(activate)), returnFocus_(std::move(returnFocus))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    back_ = new NavigationButton(u"arrow.left"_s, u"Back"_s, this);
    forward_ = new NavigationButton(u"arrow.right"_s, u"Forward"_s, this);
    up_ = new NavigationButton(u"arrow.up"_s, u"Up to parent folder"_s, this);
    refresh_ = new NavigationButton(u"arrow.clockwise"_s, u"Refresh"_s, this);
    for (NavigationButton* button : {back_, forward_, up_, refresh_})
        row->addWidget(button);
    locationLayout_ = new QHBoxLayout;
    locationLayout_->setContentsMargins(6, 0, 0, 0);
    locationLayout_->setSpacing(0);
    row->addLayout(locationLayout_, 1);
    search_ = new FolderSearchField(pane, activate_, searchFieldWidth, this);
    search_->onEscape = returnFocus_;
    row->addSpacing(4);
    row->addWidget(search_);

    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->goBack();
    });
    connect(forward_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->goForward();
    });
    connect(up_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->goUp();
    });
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->refresh();
    });
    // Without a pane nothing is connected and showLocation returns early, so the row has neither a
    // breadcrumb nor a label.
    if (pane) {
        connect(pane, &PaneModel::addressEditingRequested, this, [this] {
            if (activate_)
                activate_();
            // bar_ exists only while a folder is shown; over Recents or a tag the request opens a
            // temporary field instead.
            if (bar_)
                bar_->beginEditing(true);
            else
                editTypedPlace();
        });
        connect(pane, &PaneModel::urlChanged, this, [this] {
            showButtons();
            if (bar_)
                bar_->setUrl(pane_->url());
        });
        connect(pane, &PaneModel::canGoBackChanged, this, &AddressRow::showButtons);
        connect(pane, &PaneModel::canGoForwardChanged, this, &AddressRow::showButtons);
        connect(pane, &PaneModel::virtualLocationChanged, this, &AddressRow::showLocation);
    }
    showLocation();
    showButtons();
}

void AddressRow::showButtons()
{
    if (!pane_)
        return;
    back_->setEnabled(pane_->canGoBack());
    forward_->setEnabled(pane_->canGoForward());
    // The root has no parent to go up to. The path is cleaned first so that other spellings of the
    // root also compare equal.
    up_->setEnabled(QDir::cleanPath(pane_->url().toLocalFile()) != u"/"_s);
    refresh_->setEnabled(true);
}

// Rebuilds the middle of the row, leaving either bar_ or label_ set and the other null, which the
// rest of the class tests to know what is shown.
void AddressRow::showLocation()
{
    if (!pane_)
        return;
    closeTypedPlace();
    if (bar_) {
        bar_->hide();
        // This can run inside the bar's own navigate callback, so the bar has to outlive the call.
        // Hiding it first keeps it from showing beside its successor until the event loop deletes
        // it.
        bar_->deleteLater();
        bar_ = nullptr;
    }
    if (label_) {
        label_->hide();
        label_->deleteLater();
        label_ = nullptr;
    }
    if (const std::optional<VirtualLocation> location = pane_->virtualLocation()) {
        label_ = location->isTag() ? new LocationLabel(u"tag"_s, location->tagName, this)
                                   : new LocationLabel(u"clock"_s, localized(u"Recents"_s), this);
        locationLayout_->addWidget(label_);
        return;
    }
    bar_ = makeAddressBar(pane_->url());
    locationLayout_->addWidget(bar_);
}

AddressBar* AddressRow::makeAddressBar(const QUrl& url)
{
    QPointer<AddressRow> self(this);
    // Serves segment clicks, the "…" and typed paths alike. The pane is activated before it
    // navigates, and the focus goes back last so that it is not taken away again by the
    // activation.
    auto* bar = new AddressBar(url, [self](const QUrl& url) {
        if (!self)
            return;
        if (self->activate_)
            self->activate_();
        if (self->pane_)
            self->pane_->navigate(url, QSet<QString>());
        if (self->returnFocus_)
            self->returnFocus_();
    }, this);
    bar->onEscape = returnFocus_;
    return bar;
}

void AddressRow::editTypedPlace()
{
    if (!label_)
        return;
    // A second request while the field is open reuses it, and beginEditing then empties the text
    // again.
    if (!typed_) {
        typed_ = makeAddressBar(QUrl());
        QPointer<AddressRow> self(this);
        // Any end of editing removes the field and brings the label back. When a path was accepted
        // this happens before navigation.
        typed_->onEndEditing = [self] {
            if (self)
                self->closeTypedPlace();
        };
        locationLayout_->addWidget(typed_);
    }
    label_->hide();
    typed_->beginEditing();
}

void AddressRow::closeTypedPlace()
{
    if (!typed_)
        return;
    // Cleared before hiding, because closing from showLocation can find the field still editing:
    // its FocusOut would queue an endEditing whose callback could then close a newer field.
    typed_->onEndEditing = nullptr;
    typed_->hide();
    typed_->deleteLater();
    typed_ = nullptr;
    // When called from showLocation, the label shown here is the outgoing one, which is hidden
    // again and discarded right afterwards.
    if (label_)
        label_->show();
}

void AddressRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().chrome, RuduzovaPalette::drawsDark()));
}
