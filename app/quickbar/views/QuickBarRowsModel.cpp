/*
 * Presents the view model's rows as a flat Qt list model with ready-made texts and icons. reload()
 * copies the rows into contents_ and their section titles into sections_, two lists that share row
 * numbers and must stay equal in length. data() answers from these copies, but reads selection and
 * cursor live from the view model, so a selection change needs no reset, just refreshSelection.
 * The static helpers at the end derive headers, the mode symbol and the status line from the view
 * model's state.
 */
#include "QuickBarRowsModel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/StyledIcon.h"
#include "app/window/TabTitle.h"
#include "core/commands/IntentResolver.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QLocale>

namespace {

using RowKind = QuickBarViewModel::Row::Kind;

QString rowsFolderOf(const QUrl& url)
{
    const QString path = url.adjusted(QUrl::StripTrailingSlash).toLocalFile();
    const qsizetype slash = path.lastIndexOf(u'/');
    // For /srv/docs/ the trailing slash goes first, the last slash is then at 4 and the result is
    // /srv. For /srv it is at 0, and with no slash at all it is -1; both give the root.
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace

QuickBarRowsModel::QuickBarRowsModel(QuickBarViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model)
{
    connect(&model_, &QuickBarViewModel::rowsChanged, this, &QuickBarRowsModel::reload);
    // Mode and home state decide whether section headers show, so a change of either rebuilds
    // sections_ even when the rows are the same.
    connect(&model_, &QuickBarViewModel::modeChanged, this, &QuickBarRowsModel::reload);
    connect(&model_, &QuickBarViewModel::showsHomeChanged, this, &QuickBarRowsModel::reload);
    connect(&model_, &QuickBarViewModel::selectionChanged, this, &QuickBarRowsModel::refreshSelection);
    // The signals report later changes only; this takes in the rows the model already has.
    reload();
}

int QuickBarRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(contents_.size());
}

QVariant QuickBarRowsModel::data(const QModelIndex& index, int role) const
{
    // sections_ is not checked separately, because it has the length of contents_.
    if (!index.isValid() || index.row() >= contents_.size())
        return {};
    const int row = index.row();
    switch (role) {
    case contentRole:
        return QVariant::fromValue(contents_[row]);
    case Qt::DisplayRole:
        return contents_[row].title;
    case Qt::ToolTipRole:
        // A title drawn with marks for its control characters, as it is.
        if (oneLineText(contents_[row].title) != contents_[row].title)
            return contents_[row].title;
        return {};
    case selectedRole:
        // Row numbers here are positions in the view model's rows, so they can be looked up in its
        // selection directly.
        return model_.selection().contains(row);
    case cursorRole:
        return model_.selection().cursor == row;
    case sectionTitleRole:
        // An empty string means that no section begins here; the delegate then gives the row no
        // header.
        return sections_[row];
    default:
        return {};
    }
}

void QuickBarRowsModel::reload()
{
    // rowCount reads contents_, not the view model's rows, so the count a view sees changes only
    // inside this reset, even if the view model changed earlier.
    beginResetModel();
    contents_.clear();
    sections_.clear();
    const QList<QuickBarViewModel::Row>& rows = model_.rows();
    for (int i = 0; i < rows.size(); ++i) {
        contents_.append(content(rows[i], model_.selectionContext()));
        // A row without a title still adds an empty one, which keeps both lists in step.
        sections_.append(sectionTitle(model_, i).value_or(QString()));
    }
    endResetModel();
}

void QuickBarRowsModel::refreshSelection()
{
    // A command's subtitle names the selection context, which follows the selection.
    const QList<QuickBarViewModel::Row>& rows = model_.rows();
    // Bounded by both lists, so a selection change that comes while they differ in length reads
    // past neither.
    for (int i = 0; i < rows.size() && i < contents_.size(); ++i) {
        if (rows[i].kind == RowKind::command)
            contents_[i] = content(rows[i], model_.selectionContext());
    }
    // The whole range is reported, since rows that lost the selection must be repainted as well as
    // those that gained it. An empty list has no last row to name.
    if (!contents_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(contents_.size()) - 1));
}

QuickBarRowsModel::RowContent QuickBarRowsModel::content(const QuickBarViewModel::Row& row,
                                                         const QList<SearchHit>& context)
{
    RowContent content;
    switch (row.kind) {
    case RowKind::hit:
    case RowKind::recentFile:
    case RowKind::frequentFolder: {
        const SearchHit& hit = row.hit;
        content.icon = styledIcon(hit.fileURL);
        // Stale and inaccessible hits are both drawn faded; the subtitle tells them apart.
        content.faded = hit.indexStatus != IndexStatus::current;
        content.title = hit.displayName;
        const QString folder = rowsFolderOf(hit.fileURL);
        switch (hit.indexStatus) {
        case IndexStatus::current:
            content.subtitle = folder;
            break;
        case IndexStatus::stale:
            content.subtitle = TextFormat::format(localized(QStringLiteral("Moved or deleted — %@")), {folder});
            break;
        case IndexStatus::inaccessible:
            content.subtitle = TextFormat::format(localized(QStringLiteral("No permission — %@")), {folder});
            break;
        }
        content.trailingText = sizeAndDate(hit);
        break;
    }
    case RowKind::app:
        content.icon = styledIcon(row.app.url);
        content.title = row.app.name;
        // An application shows the folder it lies in, whereas a place further down shows its own
        // path.
        content.subtitle = TabTitle::abbreviatedPath(rowsFolderOf(row.app.url));
        content.trailingText = localized(QStringLiteral("Application"));
        break;
    case RowKind::command:
        content.symbol = QStringLiteral("command");
        content.title = localized(row.command.title);
        // A command that works on the selection names it: one hit gives its name, three give the
        // first name and 3 - 1 = 2 more. Without a selection the command's own subtitle is used.
        if (row.command.requiresSelection && !context.isEmpty()) {
            content.subtitle = context.size() == 1
                                   ? context.first().displayName
                                   : TextFormat::format(localized(QStringLiteral("%@ and %ld more")),
                                                        {context.first().displayName, qint64(context.size() - 1)});
        } else {
            content.subtitle = row.command.subtitle.isEmpty() ? QString() : localized(row.command.subtitle);
        }
        // This subtitle is no path, so its beginning is the part to keep.
        content.elideSubtitleAtHead = false;
        break;
    case RowKind::recent:
        content.symbol = QStringLiteral("clock.arrow.circlepath");
        // The text of the earlier search is shown as it is, not looked up for translation.
        content.title = row.text;
        content.subtitle = localized(QStringLiteral("Search again"));
        content.elideSubtitleAtHead = false;
        break;
    case RowKind::place:
        content.icon = styledIcon(row.place.url);
        content.title = row.place.name;
        content.subtitle = TabTitle::abbreviatedPath(row.place.url.toLocalFile());
        break;
    }
    return content;
}

std::optional<QString> QuickBarRowsModel::sizeAndDate(const SearchHit& hit)
{
    QStringList parts;
    const QLocale locale;
    // Tests whether a size is known, not its value, so an empty file still shows its size.
    if (hit.byteSize)
        parts.append(ByteCount::fileStyle(*hit.byteSize));
    // Converted to local time before the date is taken: 23:30 UTC on the 1st is already the 2nd
    // one hour further east.
    if (hit.modifiedAt && hit.modifiedAt->isValid())
        parts.append(locale.toString(hit.modifiedAt->toLocalTime().date(), QStringLiteral("MMM d, yyyy")));
    // Nothing at all differs from an empty text here: the delegate's layout() would still set
    // aside 1 px and the 8 px gap for an empty one.
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString QuickBarRowsModel::sectionTitle(QuickBarViewModel::Row::Kind kind)
{
    switch (kind) {
    case RowKind::hit:
        return localized(QStringLiteral("Files"));
    case RowKind::app:
        return localized(QStringLiteral("Applications"));
    case RowKind::command:
        return localized(QStringLiteral("Suggested Commands"));
    case RowKind::recentFile:
        return localized(QStringLiteral("Recent Files"));
    case RowKind::frequentFolder:
        return localized(QStringLiteral("Frequent Folders"));
    case RowKind::recent:
        return localized(QStringLiteral("Recent Searches"));
    case RowKind::place:
        return localized(QStringLiteral("Favorites"));
    }
    return {};
}

bool QuickBarRowsModel::showsSectionHeaders(const QuickBarViewModel& model)
{
    if (model.showsHome())
        return true;
    if (model.mode() != QuickBarViewModel::Mode::search)
        return false;
    // In a search, headers depend on the first row alone: results that begin with applications get
    // them, while results that begin with files go without.
    return !model.rows().isEmpty() && model.rows().first().kind == RowKind::app;
}

std::optional<QString> QuickBarRowsModel::sectionTitle(const QuickBarViewModel& model, int index)
{
    const QList<QuickBarViewModel::Row>& rows = model.rows();
    if (!showsSectionHeaders(model) || index < 0 || index >= rows.size())
        return std::nullopt;
    // A section begins where the kind differs from the row before. Rows of the kinds app, app, hit
    // get titles at 0 and 2 and none at 1; a kind that comes back after another gets its title
    // again.
    if (index > 0 && rows[index].kind == rows[index - 1].kind)
        return std::nullopt;
    return sectionTitle(rows[index].kind);
}

QString QuickBarRowsModel::modeSymbolName(const QuickBarViewModel& model)
{
    switch (model.mode()) {
    case QuickBarViewModel::Mode::actions:
        return QStringLiteral("bolt.fill");
    case QuickBarViewModel::Mode::openWith:
        return QStringLiteral("arrow.up.forward.app");
    case QuickBarViewModel::Mode::search:
        break;
    }
    // Reached in search mode alone; there the symbol follows what the typed query resolves to, and
    // an empty query looks like a plain search.
    switch (IntentResolver::resolve(model.query()).kind) {
    case QuickBarIntent::Kind::command:
        return QStringLiteral("chevron.right.square");
    case QuickBarIntent::Kind::navigate:
        return QStringLiteral("folder");
    case QuickBarIntent::Kind::search:
    case QuickBarIntent::Kind::empty:
        break;
    }
    return QStringLiteral("magnifyingglass");
}

QString QuickBarRowsModel::statusText(const QuickBarViewModel::Status& status)
{
    using Kind = QuickBarViewModel::Status::Kind;
    switch (status.kind) {
    case Kind::results:
        // With 50 shown of 200 the text names both numbers; when nothing is held back the count
        // stands alone.
        if (status.shown < status.total)
            return TextFormat::format(localized(QStringLiteral("Showing %ld of %ld")), {status.shown, status.total});
        return localizedFormat(QStringLiteral("%ld results"), {status.shown});
    case Kind::indexing:
        return TextFormat::format(
            localized(QStringLiteral("Indexing… %ld items so far. Results may be incomplete.")), {status.shown});
    case Kind::message:
    case Kind::error:
        // The text is passed on as the status carries it, with no translation at this point.
        return status.text;
    case Kind::idle:
        // An idle bar has an empty status text.
        return {};
    case Kind::searching:
        return localized(QStringLiteral("Searching…"));
    case Kind::noMatches:
        return localized(QStringLiteral("No matches"));
    }
    return {};
}
