/*
 * Builds the text compare around one model: the toolbar, a bar for changes on disk, the headers
 * over the editor and its map, and the status line. Clicks go to the model, and its changed signal
 * brings the result back through refresh, which sets the widgets from the model and not from the
 * click. Undo, redo, swap, copying a difference, Save All and reloading changed files first call
 * the model's flushEditor, if set, so that typing still held by the editor is counted. The
 * shortcuts click the toolbar buttons, so a key does nothing while its button is disabled.
 */
#include "TextCompareView.h"

#include "app/compare/CompareContainer.h"
#include "app/compare/CompareEditorCoordinator.h"
#include "app/compare/CompareGutter.h"
#include "app/compare/FileHeader.h"
#include "app/compare/OverviewMap.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/TextFormat.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

// The row of the two file headers: each as wide as its side of the editor
// below, with the gutter's gap between them.
class CompareHeaderRow : public QWidget {
public:
    CompareHeaderRow(QWidget* left, QWidget* right)
        : left_(left)
        , right_(right)
    {
        left_->setParent(this);
        right_->setParent(this);
        setFixedHeight(24);
        setAutoFillBackground(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The header row also spans the overview map's column, which the editor below does not, so
        // the map's width is taken off first. The side width comes from CompareContainer, so a
        // change of its rule moves the headers too.
        const int w = CompareContainer::sideWidth(width() - OverviewMap::width);
        left_->setGeometry(0, 0, w, height());
        right_->setGeometry(w + CompareGutter::width, 0, w, height());
    }

private:
    QWidget* left_;
    QWidget* right_;
};

// The status line's background: the look's status-bar colours, top to bottom.
class CompareStatusLine : public QWidget {
public:
    CompareStatusLine() { setFixedHeight(24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = RuduzovaPalette::drawsDark();
        painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().statusBar, dark));
    }
};

// Returned without a parent; the layout it is added to gives it one. An upright line is held to 16
// pixels so that it does not take the toolbar's full height.
QFrame* compareDivider(bool vertical)
{
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    if (vertical)
        line->setFixedHeight(16);
    return line;
}

// The button's style follows from what is given: title and symbol show the text beside the icon,
// one alone shows just that. An empty help text sets no tooltip. The caller puts the button into a
// layout, which gives it its parent.
QToolButton* toolbarButton(const QString& objectName, const QString& title, const QString& symbol,
                           const QString& help)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setFont(systemFont(12));
    if (!symbol.isEmpty())
        button->setIcon(SymbolImage::icon(symbol));
    button->setIconSize(QSize(14, 14));
    if (!title.isEmpty()) {
        button->setText(title);
        button->setToolButtonStyle(symbol.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    if (!help.isEmpty())
        button->setToolTip(help);
    return button;
}

QColor secondaryTextColor()
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark());
}

} // namespace

TextCompareView::TextCompareView(TextCompareModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    // From here the view owns the model, which is deleted along with the view's other children. It
    // may go before the child widgets do, so they must test their pointers to it.
    model->setParent(this);
    setMinimumSize(760, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar.
    auto* toolbar = new QWidget;
    toolbar->setObjectName(u"toolbar"_s);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(10, 6, 10, 6);
    tools->setSpacing(8);
    previous_ = toolbarButton(u"previous"_s, localized(u"Previous"_s), u"chevron.up"_s,
                              localized(u"Previous difference (F7)"_s));
    next_ = toolbarButton(u"next"_s, localized(u"Next"_s), u"chevron.down"_s, localized(u"Next difference (F8)"_s));
    copyRight_ = toolbarButton(u"copyToRight"_s, localized(u"Copy to Right"_s), u"arrow.right"_s,
                               localized(u"Copy this difference to the right"_s));
    copyLeft_ = toolbarButton(u"copyToLeft"_s, localized(u"Copy to Left"_s), u"arrow.left"_s,
                              localized(u"Copy this difference to the left"_s));
    undo_ = toolbarButton(u"undo"_s, {}, u"arrow.uturn.backward"_s, localized(u"Undo"_s));
    redo_ = toolbarButton(u"redo"_s, {}, u"arrow.uturn.forward"_s, localized(u"Redo"_s));
    // swap and reload are locals because refresh does not touch them; they stay enabled whatever
    // the model holds.
    auto* swap = toolbarButton(u"swap"_s, {}, u"arrow.left.arrow.right"_s, localized(u"Swap left and right"_s));
    auto* reload = toolbarButton(u"reload"_s, {}, u"arrow.clockwise"_s, localized(u"Read both files again"_s));
    ignoreCase_ = new QCheckBox(localized(u"Ignore case"_s));
    ignoreCase_->setObjectName(u"ignoreCase"_s);
    ignoreSpaces_ = new QCheckBox(localized(u"Ignore spaces"_s));
    ignoreSpaces_->setObjectName(u"ignoreSpaces"_s);
    for (QCheckBox* box : {ignoreCase_, ignoreSpaces_})
        box->setFont(systemFont(12));
    saveAll_ = toolbarButton(u"saveAll"_s, localized(u"Save All"_s), {}, {});
    // The list's type is spelled out because buttons, dividers and check boxes have no common type
    // that the compiler would deduce by itself. The order here is the order in the toolbar.
    for (QWidget* item : std::initializer_list<QWidget*>{previous_, next_, compareDivider(true), copyRight_, copyLeft_,
                                                         compareDivider(true), undo_, redo_, compareDivider(true), swap,
                                                         reload, compareDivider(true), ignoreCase_, ignoreSpaces_})
        tools->addWidget(item, 0, Qt::AlignVCenter);
    tools->addStretch(1);
    tools->addWidget(saveAll_, 0, Qt::AlignVCenter);
    column->addWidget(toolbar);
    column->addWidget(compareDivider(false));

    // The offer to read a file again that another program changed.
    diskBar_ = new QWidget;
    diskBar_->setObjectName(u"diskChange"_s);
    // The bar holds its own divider, so hiding the bar also hides the line below it.
    auto* diskColumn = new QVBoxLayout(diskBar_);
    diskColumn->setContentsMargins(0, 0, 0, 0);
    diskColumn->setSpacing(0);
    auto* diskRow = new QHBoxLayout;
    diskColumn->addLayout(diskRow);
    diskColumn->addWidget(compareDivider(false));
    diskRow->setContentsMargins(10, 4, 10, 4);
    diskRow->setSpacing(8);
    auto* diskSymbol = new QLabel;
    diskSymbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(
        u"exclamationmark.triangle.fill"_s, QSize(12, 12),
        PaletteColor::system(PaletteColor::Role::orange).resolved(RuduzovaPalette::drawsDark()))));
    diskText_ = new QLabel;
    diskText_->setObjectName(u"diskChangeText"_s);
    diskText_->setFont(systemFont(12));
    diskReload_ = toolbarButton(u"diskReload"_s, localized(u"Reload"_s), {}, {});
    auto* diskIgnore = toolbarButton(u"diskIgnore"_s, localized(u"Ignore"_s), {}, {});
    diskRow->addWidget(diskSymbol);
    diskRow->addWidget(diskText_, 1);
    diskRow->addWidget(diskReload_);
    diskRow->addWidget(diskIgnore);
    column->addWidget(diskBar_);

    // The compare area: headers, then the editor and the overview map.
    editor_ = new CompareEditorCoordinator(model);
    auto* area = new QWidget;
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    auto* headers = new CompareHeaderRow(new FileHeader(model, Side::left), new FileHeader(model, Side::right));
    areaColumn->addWidget(headers);
    areaColumn->addWidget(compareDivider(false));
    auto* editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->setSpacing(0);
    editorRow->addWidget(editor_->container(), 1);
    editorRow->addWidget(new OverviewMap(model));
    areaColumn->addLayout(editorRow, 1);
    column->addWidget(area, 1);
    column->addWidget(compareDivider(false));

    // The status line.
    auto* status = new CompareStatusLine;
    status->setObjectName(u"statusLine"_s);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(10, 0, 10, 0);
    statusRow->setSpacing(10);
    stateIcon_ = new QLabel;
    stateIcon_->setObjectName(u"differenceIcon"_s);
    state_ = new QLabel;
    state_->setObjectName(u"differenceState"_s);
    message_ = new QLabel;
    message_->setObjectName(u"message"_s);
    failureIcon_ = new QLabel;
    failureIcon_->setObjectName(u"failureIcon"_s);
    leftLines_ = new QLabel;
    leftLines_->setObjectName(u"leftLines"_s);
    rightLines_ = new QLabel;
    rightLines_->setObjectName(u"rightLines"_s);
    auto* bar = new QLabel(u"|"_s);
    QColor half = secondaryTextColor();
    // Halving the alpha keeps the bar fainter than the line counts on light and dark alike: 0.6
    // becomes 0.3.
    half.setAlphaF(half.alphaF() * 0.5f);
    for (QLabel* label : {state_, message_, leftLines_, rightLines_, bar}) {
        label->setFont(systemFont(11));
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, label == bar ? half : secondaryTextColor());
        label->setPalette(colours);
    }
    statusRow->addWidget(stateIcon_);
    statusRow->addWidget(state_);
    statusRow->addWidget(failureIcon_);
    statusRow->addWidget(message_);
    statusRow->addStretch(1);
    statusRow->addWidget(leftLines_);
    statusRow->addWidget(bar);
    statusRow->addWidget(rightLines_);
    column->addWidget(status);

    // Commands.
    QPointer<TextCompareModel> target(model);
    connect(previous_, &QToolButton::clicked, this, [target] {
        if (target)
            target->previousDifference();
    });
    connect(next_, &QToolButton::clicked, this, [target] {
        if (target)
            target->nextDifference();
    });
    connect(copyRight_, &QToolButton::clicked, this, [this] { copyCurrentHunk(Side::right); });
    connect(copyLeft_, &QToolButton::clicked, this, [this] { copyCurrentHunk(Side::left); });
    connect(undo_, &QToolButton::clicked, this, [target] {
        // Typing not yet handed over would be lost when the texts are rebuilt.
        if (target && target->flushEditor)
            target->flushEditor();
        // Tested again because flushEditor is a callback set elsewhere, and the model may be gone
        // when it returns.
        if (target)
            target->undo();
    });
    connect(redo_, &QToolButton::clicked, this, [target] {
        // Typing not yet handed over would be lost when the texts are rebuilt.
        if (target && target->flushEditor)
            target->flushEditor();
        if (target)
            target->redo();
    });
    connect(swap, &QToolButton::clicked, this, [target] {
        // Typing not yet handed over would be lost when the texts are rebuilt.
        if (target && target->flushEditor)
            target->flushEditor();
        if (target)
            target->swapSides();
    });
    connect(reload, &QToolButton::clicked, this, &TextCompareView::confirmReload);
    // The comparison with the model's value breaks a loop. refresh sets the check box from the
    // model, which can emit toggled and arrive here; the value then matches and nothing is set.
    // Without the test the option would be set a second time from within the model's own change.
    // The same holds for ignoring spaces.
    connect(ignoreCase_, &QCheckBox::toggled, this, [target](bool on) {
        if (target && target->ignoresCase() != on)
            target->setIgnoresCase(on);
    });
    connect(ignoreSpaces_, &QCheckBox::toggled, this, [target](bool on) {
        if (target && target->ignoresWhitespace() != on)
            target->setIgnoresWhitespace(on);
    });
    connect(saveAll_, &QToolButton::clicked, this, &TextCompareView::saveAll);
    connect(diskReload_, &QToolButton::clicked, this, &TextCompareView::reloadChangedFiles);
    connect(diskIgnore, &QToolButton::clicked, this, [target] {
        // The bar speaks for both sides, so one click dismisses both. The pointer is tested for
        // each side, since the first call may reach listeners.
        for (const Side side : {Side::left, Side::right})
            if (target)
                target->dismissChangeOnDisk(side);
    });

    // Ties a key to a button through an action on the view, live while the view's window is
    // active. The key runs the button's own click, so it takes the same path as the mouse, with
    // the same flush and checks.
    const auto shortcut = [this](const QKeySequence& keys, QToolButton* button) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled())
                button->click();
        });
        addAction(action);
    };
    // The tooltips of these two buttons name F7 and F8, so a change of keys here needs one there
    // as well.
    shortcut(QKeySequence(Qt::Key_F7), previous_);
    shortcut(QKeySequence(Qt::Key_F8), next_);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Right), copyRight_);
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), copyLeft_);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), saveAll_);

    // The signal tells only of later changes, so the state the model already has is fetched by
    // hand.
    connect(model, &TextCompareModel::changed, this, &TextCompareView::refresh);
    refresh();
}

// Qt sends ParentChange after the move, so window() is already the new top-level widget. This is
// needed because a view built without a parent is its own window during the constructor, and the
// title that refresh set there went to the view itself.
bool TextCompareView::event(QEvent* event)
{
    // Placed in its window: the window takes the title of the files.
    if (event->type() == QEvent::ParentChange && model_)
        window()->setWindowTitle(titleText(model_->left().url, model_->right().url));
    return QWidget::event(event);
}

// The current hunk is counted from 0 and shown from 1: index 2 of 5 reads as difference 3 of 5.
// Without a current hunk just the total is given.
QString TextCompareView::differenceText(int hunkCount, std::optional<int> currentHunk)
{
    if (hunkCount == 0)
        return localized(u"The files are the same."_s);
    if (currentHunk)
        return localizedFormat(u"Difference %ld of %ld"_s, {qint64(*currentHunk + 1), qint64(hunkCount)});
    return localizedFormat(u"%ld differences"_s, {qint64(hunkCount)});
}

QString TextCompareView::titleText(const QUrl& left, const QUrl& right)
{
    // A URL that ends in a slash has no file name, so its path stands in for it.
    const auto name = [](const QUrl& url) {
        const QString fileName = url.fileName();
        return fileName.isEmpty() ? url.path() : fileName;
    };
    return localizedFormat(u"Compare: %@ ↔ %@"_s, {oneLineText(name(left)), oneLineText(name(right))});
}

// Sorts the changed sides into two lists and writes one sentence for each list that is not empty.
// removedOnDisk is asked only for a side that changedOnDisk reports, so a removal must be reported
// by both. Two changed files share a sentence, left first; one changed and one removed give two
// sentences. With neither the text is empty.
QString TextCompareView::diskChangeText(const TextCompareModel& model)
{
    QList<QString> changed, removed;
    for (const Side side : {Side::left, Side::right})
        if (model.changedOnDisk(side))
            (model.removedOnDisk(side) ? removed : changed).append(oneLineText(model.file(side).url.fileName()));
    QStringList sentences;
    if (changed.size() == 2)
        sentences.append(localizedFormat(u"“%@” and “%@” were changed by another program."_s, {changed[0], changed[1]}));
    else if (changed.size() == 1)
        sentences.append(localizedFormat(u"“%@” was changed by another program."_s, {changed[0]}));
    if (removed.size() == 2)
        sentences.append(localizedFormat(u"“%@” and “%@” were removed by another program."_s, {removed[0], removed[1]}));
    else if (removed.size() == 1)
        sentences.append(localizedFormat(u"“%@” was removed by another program."_s, {removed[0]}));
    return sentences.join(u' ');
}

// Sets the widgets from the model without asking what has changed, so it can run at any time and
// as often as needed. A new widget that depends on the model belongs in here, or it keeps its
// first state.
void TextCompareView::refresh()
{
    if (!model_)
        return;
    const TextCompareModel& model = *model_;
    // The window is named after the files it shows, also once a side took
    // another file or the sides were swapped.
    window()->setWindowTitle(titleText(model.left().url, model.right().url));
    const bool hasHunks = !model.hunks().isEmpty();
    const bool hasCurrent = model.currentHunk().has_value();
    previous_->setEnabled(hasHunks);
    next_->setEnabled(hasHunks);
    // Stepping needs only some difference to exist, but copying needs a current one, and there can
    // be differences while none is current.
    copyRight_->setEnabled(hasCurrent);
    copyLeft_->setEnabled(hasCurrent);
    undo_->setEnabled(model.canUndo());
    redo_->setEnabled(model.canRedo());
    ignoreCase_->setChecked(model.ignoresCase());
    ignoreSpaces_->setChecked(model.ignoresWhitespace());
    saveAll_->setEnabled(model.hasUnsavedChanges());

    const bool dark = RuduzovaPalette::drawsDark();
    // A failure is told in red, and no green check stands beside it as if all were well.
    const bool failed = model.messageIsFailure();
    const bool allWell = !hasHunks && !failed;
    state_->setText(differenceText(int(model.hunks().size()), model.currentHunk()));
    QPalette colours = state_->palette();
    colours.setColor(QPalette::WindowText,
                     allWell ? PaletteColor::system(PaletteColor::Role::green).resolved(dark) : secondaryTextColor());
    state_->setPalette(colours);
    stateIcon_->setVisible(allWell);
    if (allWell)
        stateIcon_->setPixmap(QPixmap::fromImage(SymbolImage::tinted(
            u"checkmark.circle.fill"_s, QSize(12, 12), PaletteColor::system(PaletteColor::Role::green).resolved(dark))));
    const QColor red = PaletteColor::system(PaletteColor::Role::red).resolved(dark);
    failureIcon_->setVisible(failed);
    if (failed)
        failureIcon_->setPixmap(
            QPixmap::fromImage(SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, QSize(12, 12), red)));
    message_->setVisible(model.message().has_value());
    // The dot parts the message from the state text before it. Without a message the text is
    // emptied as well as hidden, so an old one does not linger.
    message_->setText(model.message() ? u"· "_s + *model.message() : QString());
    colours = message_->palette();
    colours.setColor(QPalette::WindowText, failed ? red : secondaryTextColor());
    message_->setPalette(colours);
    diskBar_->setVisible(model.changedOnDisk(Side::left) || model.changedOnDisk(Side::right));
    diskText_->setText(diskChangeText(model));
    // Reload is offered if at least one changed file is still there to read. If the left file was
    // removed and the right one is untouched, the bar shows with Ignore alone.
    diskReload_->setVisible((model.changedOnDisk(Side::left) && !model.removedOnDisk(Side::left)) ||
                            (model.changedOnDisk(Side::right) && !model.removedOnDisk(Side::right)));
    leftLines_->setText(localizedFormat(u"Left %ld lines"_s, {qint64(model.left().document.lines.size())}));
    rightLines_->setText(localizedFormat(u"Right %ld lines"_s, {qint64(model.right().document.lines.size())}));
}

void TextCompareView::confirmReload()
{
    if (!model_)
        return;
    if (model_->hasUnsavedChanges()) {
        // An answer of 0 is taken as Read Again, the first in the list, so the order of the
        // buttons matters. The -1 used when no alert is set counts like Cancel: unsaved changes
        // are not dropped without a question.
        const int answer = model_->presenter.alert
            ? model_->presenter.alert(localized(u"Read both files again?"_s),
                                      localized(u"Changes that were not saved will be lost."_s),
                                      {localized(u"Read Again"_s), localized(u"Cancel"_s)})
            : -1;
        if (answer != 0)
            return;
    }
    model_->reload();
}

// Reads again only the sides that changed on disk, and asks for each one with unsaved changes by
// itself. Declining one does not stop the other: with Cancel for the left, a changed right side
// without unsaved lines is still read.
void TextCompareView::reloadChangedFiles()
{
    if (!model_)
        return;
    // Typing not yet handed over counts as unsaved.
    if (model_->flushEditor)
        model_->flushEditor();
    for (const Side side : {Side::left, Side::right}) {
        // A removed file has nothing to read.
        if (!model_ || !model_->changedOnDisk(side) || model_->removedOnDisk(side))
            continue;
        if (model_->file(side).hasUnsavedChanges()) {
            const int answer = model_->presenter.alert
                ? model_->presenter.alert(localizedFormat(u"Read “%@” again?"_s, {model_->file(side).url.fileName()}),
                                          localized(u"Changes that were not saved will be lost."_s),
                                          {localized(u"Read Again"_s), localized(u"Cancel"_s)})
                : -1;
            // The pointer is tested after the answer too, since other events can be handled while
            // an alert is open.
            if (answer != 0 || !model_)
                continue;
        }
        model_->reload(side);
    }
}

// The flush comes first so that the last typing is part of what is saved. Both sides are handed to
// the model whether they changed or not, left before right.
void TextCompareView::saveAll()
{
    if (!model_)
        return;
    if (model_->flushEditor)
        model_->flushEditor();
    model_->save(Side::left);
    model_->save(Side::right);
}

// The given side is the one written to. The buttons are disabled without a current difference, but
// their state dates from the last refresh, so the model is asked again here.
void TextCompareView::copyCurrentHunk(Side to)
{
    if (!model_ || !model_->currentHunk())
        return;
    // Read before the flush, so the number stays the one that was current at the click even if
    // flushing moves the current difference.
    const int hunk = *model_->currentHunk();
    if (model_->flushEditor)
        model_->flushEditor();
    model_->copyHunk(hunk, to);
}
