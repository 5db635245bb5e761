/*
 * Ties the widgets of the search field to one PaneModel in both directions. User input only calls
 * setters of the pane, and the show methods read the pane again when it signals a change, so a
 * filter set elsewhere appears in the same way as one typed here. Focus and Escape are caught by
 * an event filter on the line edit. The search conditions open in a popup that is made anew each
 * time and reaches the pane through a pair of closures.
 */
#include "FolderSearchField.h"

#include "app/looks/OneLineText.h"
#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/window/SearchFilterEditor.h"
#include "app/window/TabTitle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QColor searchSecondaryColor(bool dark)
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
}

// A small turning arc while visible.
class SearchSpinner final : public QWidget {
public:
    explicit SearchSpinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        // A step of 30 degrees every 80 ms makes a full turn in 12 steps, or 960 ms. The remainder
        // keeps the angle below 360: 330 is followed by 0.
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    // The timer is tied to visibility, so a hidden spinner causes no wakeups and showTrailing only
    // has to show or hide it.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(searchSecondaryColor(RuduzovaPalette::drawsDark()), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // drawArc counts in sixteenths of a degree, counterclockwise when positive. The negated
        // start makes the arc turn clockwise: an angle of 30 gives -480. The span is three
        // quarters of a circle, and the inset of 2 keeps the thick pen inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace

SearchIconButton::SearchIconButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(22, 22);
}

void SearchIconButton::setSymbol(const QString& symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void SearchIconButton::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void SearchIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    // The hover value is fixed at false, so this button lights up only while active.
    ButtonHighlight{false, active_}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dark);
    const QColor color = active_ ? PaletteColor::system(PaletteColor::Role::accent).resolved(dark)
                                 : searchSecondaryColor(dark);
    const QSize pixels = QSize(14, 14) * devicePixelRatioF();
    // The highlight is already painted, so pressing dims the symbol alone.
    if (isDown())
        painter.setOpacity(0.6);
    painter.drawImage(QRectF(4, 4, 14, 14), SymbolImage::tinted(symbol_, pixels, color));
}

FolderSearchField::FolderSearchField(PaneModel* pane, std::function<void()> activate, int width, QWidget* parent)
    : QWidget(parent), pane_(pane), activate_(std::move(activate))
{
    setFixedSize(width, fieldHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    auto* glass = new QLabel(this);
    glass->setFixedSize(14, 14);
    glass->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"magnifyingglass"_s, QSize(14, 14) * devicePixelRatioF(),
                                                            searchSecondaryColor(RuduzovaPalette::drawsDark()))));
    glass->pixmap().setDevicePixelRatio(devicePixelRatioF());
    row->addWidget(glass);
    text_ = new QLineEdit(this);
    text_->setFrame(false);
    text_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    // Sends the line edit's events through eventFilter first, which is how this widget learns of
    // its focus and of Escape.
    text_->installEventFilter(this);
    row->addWidget(text_, 1);
    spinner_ = new SearchSpinner(this);
    row->addWidget(spinner_);
    clear_ = new SearchIconButton(u"xmark.circle.fill"_s, this);
    row->addWidget(clear_);
    conditions_ = new SearchIconButton(u"line.3.horizontal.decrease.circle"_s, this);
    conditions_->setToolTip(localized(u"Search conditions"_s));
    row->addWidget(conditions_);
    subfolders_ = new SearchIconButton(u"square.stack.3d.down.right"_s, this);
    row->addWidget(subfolders_);

    // textEdited fires for the user's edits but not for setText, so the text written by showText
    // does not come back here as a new edit.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (pane_)
            pane_->setFilterText(text);
    });
    // Only the pane is changed; the line edit is emptied by showText when filterTextChanged
    // arrives.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->setFilterText(QString());
    });
    connect(conditions_, &QAbstractButton::clicked, this, &FolderSearchField::toggleFilter);
    connect(subfolders_, &QAbstractButton::clicked, this, [this] {
        if (pane_)
            pane_->setSearchesSubfolders(!pane_->searchesSubfolders());
    });
    if (pane) {
        connect(pane, &PaneModel::filterTextChanged, this, [this] {
            showText();
            showTrailing();
        });
        connect(pane, &PaneModel::isSearchingChanged, this, &FolderSearchField::showTrailing);
        connect(pane, &PaneModel::filterChanged, this, &FolderSearchField::showConditions);
        connect(pane, &PaneModel::searchesSubfoldersChanged, this, &FolderSearchField::showSubfolders);
        connect(pane, &PaneModel::urlChanged, this, &FolderSearchField::showPrompt);
        connect(pane, &PaneModel::virtualLocationChanged, this, &FolderSearchField::showPrompt);
        // Taking the focus this way also passes through eventFilter, so a focus request calls
        // activate_ as a click would.
        connect(pane, &PaneModel::searchFocusRequestChanged, this, [this] {
            text_->setFocus(Qt::OtherFocusReason);
        });
    }
    // The signals report changes only, so the pane's present state is read once here.
    showText();
    showTrailing();
    showConditions();
    showSubfolders();
    showPrompt();
}

void FolderSearchField::showText()
{
    // While the user types, the pane's signal returns the text already in the field. Setting it
    // again would move the cursor to the end and clear the undo history, so equal text is left
    // alone.
    if (pane_ && text_->text() != pane_->filterText())
        text_->setText(pane_->filterText());
}

void FolderSearchField::showTrailing()
{
    // The spinner and the clear button are never shown together: with text present, the spinner
    // shows during a search and the clear button after it.
    const bool searching = pane_ && pane_->isSearching();
    spinner_->setVisible(searching);
    clear_->setVisible(!searching && pane_ && !pane_->filterText().isEmpty());
}

void FolderSearchField::showConditions()
{
    const bool any = pane_ && !pane_->filter().isEmpty();
    conditions_->setSymbol(any ? u"line.3.horizontal.decrease.circle.fill"_s : u"line.3.horizontal.decrease.circle"_s);
    conditions_->setActive(any);
}

void FolderSearchField::showSubfolders()
{
    const bool on = pane_ && pane_->searchesSubfolders();
    subfolders_->setActive(on);
    const QString tip = localized(u"Include subfolders"_s);
    subfolders_->setToolTip(on ? tip + u" ✓"_s : tip);
}

void FolderSearchField::showPrompt()
{
    if (pane_)
        text_->setPlaceholderText(
            TextFormat::format(localized(u"Search %@"_s), {oneLineText(TabTitle::placeName(*pane_))}));
}

void FolderSearchField::toggleFilter()
{
    // An open editor is only closed here; editor_ becomes null in the handler of its closed
    // signal.
    if (editor_) {
        editor_->close();
        return;
    }
    if (!pane_)
        return;
    // The popup can outlive the pane, so the closures hold a QPointer: reading then gives an empty
    // default filter and writing does nothing.
    QPointer<PaneModel> pane = pane_;
    SearchFilterEditor::Binding binding{
        [pane] { return pane ? pane->filter() : SearchFilter(); },
        [pane](const SearchFilter& filter) {
            if (pane)
                pane->setFilter(filter);
        },
    };
    editor_ = new SearchFilterEditor(binding, this);
    editor_->setWindowFlags(Qt::Popup);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // A click outside closes the conditions; it does not also reach what lies under it.
    editor_->setAttribute(Qt::WA_NoMouseReplay);
    // Setting editor_ to null at once makes showsFilter answer false right away, although the
    // editor itself lives until the event loop deletes it. Asking for deletion a second time
    // beside WA_DeleteOnClose does no harm.
    connect(editor_, &SearchFilterEditor::closed, this, [this] {
        if (editor_)
            editor_->deleteLater();
        editor_ = nullptr;
    });
    // The size must be settled before the move, which centres the popup by its width. For a button
    // 22 by 22 the anchor is (11, 24) in its coordinates, and an editor 300 wide starts 150 to the
    // left of it.
    editor_->adjustSize();
    const QPoint below = conditions_->mapToGlobal(QPoint(conditions_->width() / 2, conditions_->height() + 2));
    editor_->move(below.x() - editor_->width() / 2, below.y());
    editor_->show();
}

void FolderSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ThemedField{text_->hasFocus()}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                         RuduzovaPalette::drawsDark());
}

bool FolderSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == text_) {
        // The field's frame is painted by this widget, not by the line edit, so each focus change
        // has to repaint it. The event itself goes on to the line edit.
        if (event->type() == QEvent::FocusIn) {
            update();
            if (activate_)
                activate_();
        } else if (event->type() == QEvent::FocusOut) {
            update();
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The filter is emptied first, so onEscape already finds the pane without text.
            // Returning true ends the key press here, and neither the line edit nor a parent sees
            // it.
            if (pane_)
                pane_->setFilterText(QString());
            if (onEscape)
                onEscape();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
