/*
 * Describes the active tab's selection: a picture or preview on top, rows of details below. The
 * view keeps one content widget per active tab and replaces it when the tab changes. Signals of
 * the pane lead to a full rebuild, which reads the pane again and chooses by the number of
 * selected items. To keep frequent rebuilds cheap, the parts already shown are reused where they
 * fit: the placeholder takes new values, a preview stays for the same URL, and the rows keep their
 * labels. The upper widget is changed only through setUpper and dropUpper, so a replaced preview
 * is closed first.
 */
#include "InspectorView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "core/filemodel/FinderTags.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappedLinesLabel.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "app/preview/PreviewWidget.h"
#include "app/looks/ChromeColors.h"
#include "app/window/ForeignVideoPreview.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/TabTitle.h"

#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString inspectorAbsent = u"\u2014"_s;

// A row's value: selectable text, at most three lines, the middle left out
// when longer.
class InspectorValueLabel final : public QLabel {
public:
    // The whole text is kept apart from the label's own text, which may be a shortened form. Each
    // fit starts from the whole text, so a wider column brings the left-out middle back.
    InspectorValueLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text)
    {
        setFont(systemFont(12));
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The width hint is ignored, so a long value cannot widen the column; the column's width
        // decides how much of the value is shown.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    void setFullText(const QString& text)
    {
        full_ = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const QString shown = WrappedLinesLabel::elidedMiddle(full_, font(), contentsRect().width(), DetailsList::valueLines);
        // Setting a text can lead to a new layout and another resize, which comes back here.
        // Leaving an equal text alone ends that round.
        if (shown != text())
            setText(shown);
    }

    QString full_;
};

// The picture of a placeholder.
class PlaceholderPicture final : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&, const QRect&)> draw;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (draw)
            draw(painter, rect());
    }
};

// The folder's name as the file manager shows it; "/" for the root.
QString inspectorDisplayName(const QUrl& folder)
{
    const QByteArray path = BytePath::withoutTrailingSlashes(LocalURL::path(folder));
    const QByteArray name = BytePath::name(path);
    // The root has a path but no last part and becomes "/". A URL without a path falls back to its
    // display form.
    if (name.isEmpty())
        return path.isEmpty() ? folder.toDisplayString() : u"/"_s;
    return QFile::decodeName(name);
}

} // namespace

// -- Placeholder

Placeholder::Placeholder(const std::optional<QString>& symbol, const std::optional<QIcon>& image,
                         const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(minimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addStretch(1);
    auto* picture = new PlaceholderPicture(this);
    picture_ = picture;
    // Reads symbol_ and image_ when painting, so set() needs only an update() and no new function.
    // Capturing this is sound because the picture is a child of the placeholder and is destroyed
    // with it.
    picture->draw = [this](QPainter& painter, const QRect& area) {
        if (image_) {
            image_->paint(&painter, area);
        } else if (symbol_) {
            // The symbol is rendered in device pixels and then marked with the ratio: at ratio 2 a
            // 96 pixel image is drawn 48 wide and stays sharp.
            const qreal ratio = devicePixelRatioF();
            QImage tinted = SymbolImage::tinted(*symbol_, QSize(symbolSide, symbolSide) * ratio,
                                                ChromeColors::secondary(palette()));
            tinted.setDevicePixelRatio(ratio);
            painter.drawImage(area.topLeft(), tinted);
        }
    };
    column->addWidget(picture_, 0, Qt::AlignHCenter);
    title_ = new QLabel(this);
    title_->setFont(systemFont(13, QFont::Medium));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    title_->setContentsMargins(titlePadding, 0, titlePadding, 0);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title_);
    column->addStretch(1);
    set(symbol, image, title);
}

void Placeholder::set(const std::optional<QString>& symbol, const std::optional<QIcon>& image, const QString& title)
{
    symbol_ = symbol;
    image_ = image;
    if (image_)
        picture_->setFixedSize(imageSide, imageSide);
    else if (symbol_)
        picture_->setFixedSize(symbolSide, symbolSide);
    // With neither image nor symbol the picture keeps its earlier fixed size but is hidden, so the
    // layout gives it no room.
    picture_->setVisible(image_ || symbol_);
    picture_->update();
    // At most three lines of the title.
    const QFontMetrics metrics(title_->font());
    // Two spare pixels keep the third line from being cut: a line spacing of 16 gives a maximum of
    // 50.
    title_->setMaximumHeight(metrics.lineSpacing() * 3 + 2);
    title_->setText(title);
}

QString Placeholder::title() const
{
    return title_->text();
}

QRect Placeholder::pictureRect() const
{
    // Asks whether the picture would show if this widget did, so the answer is right even before
    // the window is on screen.
    return picture_->isVisibleTo(this) ? picture_->geometry() : QRect();
}

// -- DetailsList

DetailsList::DetailsList(const QList<Row>& rows, QWidget* parent) : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(rowSpacing);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    setRows(rows);
}

void DetailsList::setRows(const QList<Row>& rows)
{
    if (rows == rows_ && !values_.isEmpty())
        return;
    // Rows are identified by their place: the same labels keep their labels
    // and only take the new values.
    bool sameLabels = rows.size() == rows_.size() && values_.size() == rows.size();
    for (qsizetype i = 0; sameLabels && i < rows.size(); ++i)
        sameLabels = rows.at(i).first == rows_.at(i).first;
    // Stored only after the comparison above, which needs the old labels, and before both ways of
    // updating, so rows() gives the new rows in either case.
    rows_ = rows;
    if (sameLabels) {
        // The cast holds because values_ is filled only below, with InspectorValueLabel objects.
        // Each label shortens its new text to the current width by itself.
        for (qsizetype i = 0; i < rows.size(); ++i)
            static_cast<InspectorValueLabel*>(values_.at(i))->setFullText(rows.at(i).second);
        return;
    }
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting the box
    // also deletes its two labels, which leaves values_ dangling until it is cleared right after
    // the loop.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    values_.clear();
    for (const Row& row : rows) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* label = new QLabel(row.first, box);
        label->setFont(systemFont(10));
        label->setTextFormat(Qt::PlainText);
        ChromeColors::makeSecondary(label);
        column->addWidget(label);
        auto* value = new InspectorValueLabel(row.second, box);
        column->addWidget(value);
        values_.append(value);
        layout_->addWidget(box);
    }
}

QString DetailsList::shownValue(int row) const
{
    // Gives the shortened text if the value did not fit; rows() has the whole one. A row out of
    // range gives an empty string.
    return row >= 0 && row < values_.size() ? values_.at(row)->text() : QString();
}

// -- InspectorContent

InspectorContent::InspectorContent(PaneModel* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    // The desktop's control background, whatever the look.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedHeight(1);
    divider_ = divider;
    layout_->addWidget(divider_);
    details_ = new DetailsList({}, this);
    layout_->addWidget(details_);

    if (pane) {
        // One function without parameters serves all these signals, since Qt drops the arguments a
        // slot does not take.
        const auto redraw = [this] { rebuild(); };
        connect(pane, &PaneModel::urlChanged, this, redraw);
        connect(pane, &PaneModel::itemsChanged, this, redraw);
        connect(pane, &PaneModel::listingVersionChanged, this, redraw);
        connect(pane, &PaneModel::selectionChanged, this, redraw);
        connect(pane, &PaneModel::folderSizeChanged, this, redraw);
        connect(pane, &PaneModel::selectionSizeChanged, this, redraw);
        connect(pane, &PaneModel::freeSpaceChanged, this, redraw);
        connect(pane, &PaneModel::virtualLocationChanged, this, redraw);
    }
    // Comes last, as it needs the layout and the details list made above.
    rebuild();
}

InspectorContent::~InspectorContent()
{
    // Closes the upper widget while this object is still whole, so a running grab is abandoned at
    // once.
    dropUpper();
}

Placeholder* InspectorContent::placeholder() const
{
    return qobject_cast<Placeholder*>(upper_);
}

PreviewWidget* InspectorContent::preview() const
{
    return qobject_cast<PreviewWidget*>(upper_);
}

ForeignVideoPreview* InspectorContent::videoPreview() const
{
    return qobject_cast<ForeignVideoPreview*>(upper_);
}

QString InspectorContent::sizeText(const SizeState& state)
{
    // While measuring, the total so far is shown without a file count, which appears only when
    // done. An idle state leaves the switch and gives the dash.
    switch (state.kind) {
    case SizeState::Kind::measuring:
        return localizedFormat(u"Calculating… %@"_s, {PaneStatusBar::byteText(state.size.bytes)});
    case SizeState::Kind::done:
        return localizedFormat(u"%@ (%ld files)"_s,
                               {PaneStatusBar::byteText(state.size.bytes), qlonglong(state.size.fileCount)});
    case SizeState::Kind::idle:
        break;
    }
    return inspectorAbsent;
}

QString InspectorContent::dateText(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString InspectorContent::whereText(const QUrl& folder)
{
    return TabTitle::abbreviatedPath(QFile::decodeName(LocalURL::path(folder)));
}

QList<InspectorContent::Row> InspectorContent::folderRows() const
{
    if (!pane_)
        return {};
    // An empty value means the free space is not known and shows the dash, which keeps it apart
    // from a disk with 0 bytes free.
    const std::optional<qint64> free = pane_->freeSpace();
    return {
        {localized(u"Items"_s), QString::number(pane_->items().size())},
        {localized(u"Folder size"_s), sizeText(pane_->folderSize())},
        {localized(u"Free space"_s), free ? PaneStatusBar::byteText(*free) : inspectorAbsent},
        {localized(u"Where"_s), pane_->virtualLocation() ? inspectorAbsent : whereText(pane_->url())},
    };
}

QList<InspectorContent::Row> InspectorContent::itemRows(const FileItem& item) const
{
    // Dates and tags as the disk has them now, in one status query.
    const QByteArray path = BytePath::withoutTrailingSlashes(LocalURL::path(item.url));
    std::optional<QDateTime> created, modified;
    QList<FinderTag> tags;
    // Links are not followed, so a link shows its own dates, even when its target is gone. If the
    // query fails, both dates show the dash and no tags are read. The creation time is tested by
    // itself, as not every file system records one.
    if (const auto stat = FileStat::of(path, /*followLinks=*/false)) {
        if (stat->born)
            created = stat->born->toDateTime();
        modified = stat->modified.toDateTime();
        tags = FinderTags::tags(path);
    }

    QString size;
    // A file's size comes from the listing. Other kinds use the measured size of the pane's
    // selection, which is this item's size only while it is the sole selected one, as it is when
    // rebuild calls.
    if (item.kind == ItemKind::file)
        size = item.byteSize ? PaneStatusBar::byteText(*item.byteSize) : inspectorAbsent;
    else
        size = sizeText(pane_ ? pane_->selectionSize() : SizeState::idle());

    QList<Row> rows{
        {localized(u"Name"_s), item.name},
        {localized(u"Kind"_s), item.typeDescription.value_or(inspectorAbsent)},
        {localized(u"Size"_s), size},
        {localized(u"Created"_s), created ? dateText(*created) : inspectorAbsent},
        {localized(u"Date Modified"_s), modified ? dateText(*modified) : inspectorAbsent},
        {localized(u"Where"_s), whereText(LocalURL::fromPath(BytePath::parent(path)))},
    };
    // The row exists only with tags, so adding the first tag or removing the last changes the
    // number of rows and makes setRows build them anew.
    if (!tags.isEmpty()) {
        QStringList names;
        for (const FinderTag& tag : tags)
            names.append(tag.name);
        rows.append({localized(u"Tags"_s), names.join(u", "_s)});
    }
    return rows;
}

void InspectorContent::rebuild()
{
    if (!pane_)
        return;
    // Kept in a local list because item below refers into it until the end of the branch.
    const QList<FileItem> selected = pane_->selectedItems();
    if (selected.isEmpty()) {
        // Recents and a tag are no folder: their symbol and name stand for it.
        const std::optional<QString> symbol = pane_->virtualLocation() ? TabTitle::symbol(*pane_) : std::nullopt;
        // The folder's icon is the fallback whenever there is no symbol, so exactly one of the two
        // is set.
        const std::optional<QIcon> icon = symbol ? std::nullopt : std::optional<QIcon>(styledIcon(pane_->url()));
        const QString title = symbol ? TabTitle::title(*pane_) : inspectorDisplayName(pane_->url());
        if (Placeholder* shown = placeholder())
            shown->set(symbol, icon, title);
        else
            setUpper(new Placeholder(symbol, icon, title));
        details_->setRows(folderRows());
        return;
    }
    if (selected.size() == 1) {
        const FileItem& item = selected.first();
        const PreviewWidget* shownPreview = preview();
        const ForeignVideoPreview* shownVideo = videoPreview();
        // Tested before the player: otherwise the next change in the pane, such as a new folder
        // size, would start the player again, fail again and grab the frame once more.
        if (shownVideo && shownVideo->item().url == item.url) {
            // This video could not be played; its still frame stays.
        } else if (!shownPreview || !shownPreview->shows(item.url)) {
            auto* player = new PreviewWidget(item.url);
            if (ForeignVideoPreview::isForeignVideo(item.url)) {
                // A video no installed decoder plays shows a still frame
                // instead, saying it cannot be played.
                connect(player, &PreviewWidget::playbackFailed, this, [this, player, item] {
                    // A replaced player lives on for a moment and may still report a failure; it
                    // must not push out what is shown now. The lambda holds its own copy of item,
                    // so it does not depend on the selection list of this rebuild.
                    if (upper_ != player)
                        return;
                    auto* still = new ForeignVideoPreview(item);
                    still->setUnplayable(true);
                    setUpper(still);
                });
            }
            setUpper(player);
        }
        // Set even when the preview stays, since the size, dates or tags may have changed under
        // the same URL.
        details_->setRows(itemRows(item));
        return;
    }
    const QString title = localizedFormat(u"%ld items selected"_s, {qlonglong(selected.size())});
    if (Placeholder* shown = placeholder())
        shown->set(u"doc.on.doc"_s, std::nullopt, title);
    else
        setUpper(new Placeholder(u"doc.on.doc"_s, std::nullopt, title));
    details_->setRows({{localized(u"Size"_s), sizeText(pane_->selectionSize())}});
}

void InspectorContent::setUpper(QWidget* upper)
{
    // Must run before upper_ is overwritten, or the old widget would stay in the layout without
    // being closed.
    dropUpper();
    upper_ = upper;
    upper_->setMinimumHeight(previewMinimumHeight);
    upper_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // Place 0 is above the divider, and the layout makes this object the widget's parent. With
    // stretch 1 it takes the spare height, while the details keep to what they need.
    layout_->insertWidget(0, upper_, 1);
}

void InspectorContent::dropUpper()
{
    if (!upper_)
        return;
    // Closing stops a preview's work; the widget goes on a later turn, since
    // a rebuild may come from inside one of its own events.
    upper_->close();
    ChromeColors::retire(upper_);
    // The old widget still exists at this point, so the pointer is cleared to keep placeholder(),
    // preview() and videoPreview() from returning it.
    upper_ = nullptr;
}

// -- InspectorView

InspectorView::InspectorView(PaneTabs* tabs, QWidget* parent) : QWidget(parent), tabs_(tabs)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (tabs) {
        connect(tabs, &PaneTabs::activeIDChanged, this, &InspectorView::followActiveTab);
        connect(tabs, &PaneTabs::tabsChanged, this, &InspectorView::followActiveTab);
    }
    followActiveTab();
}

void InspectorView::followActiveTab()
{
    PaneModel* active = tabs_ ? &tabs_->active() : nullptr;
    // Both signals may announce the same change, and tabs may change while the active one stays;
    // the content, with its preview, is then kept. Without tabs the active pane is null, which
    // gives a content without rows.
    if (content_ && content_->pane() == active)
        return;
    if (content_) {
        // The old content no longer follows its tab; it goes on a later turn.
        if (PaneModel* old = content_->pane())
            disconnect(old, nullptr, content_, nullptr);
        // Taken out of the layout at once, so the old and new contents never share the column
        // while the old one waits to go.
        layout_->removeWidget(content_);
        ChromeColors::retire(content_);
    }
    content_ = new InspectorContent(active, this);
    layout_->addWidget(content_);
}
