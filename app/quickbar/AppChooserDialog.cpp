/*
 * Lets the user filter the installed applications by typing and keeps a copy of the one accepted.
 * refill is the one place that changes the rows: it gets them from rows(), then fills shown_ and
 * the list widget in the same order, so a row number is valid for both. The constructor, each
 * change of the text and the end of a running scan call it. The buttons, a double click and Return
 * all end in accept(), which reads the current row.
 */
#include "AppChooserDialog.h"

#include "app/localization/Localization.h"
#include "app/quickbar/AppCatalog.h"
#include "core/commands/QueryText.h"
#include "core/filemodel/NameOrder.h"
#include "core/filemodel/StandardizedURL.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How well an entry answers the prepared query: the catalogue's best score
// over its keys, else 1 when a key holds the text (single letters included),
// else 0.
int chooserScore(const AppEntry& entry, const QString& prepared)
{
    int best = 0;
    for (const QString& key : entry.keys)
        best = std::max(best, AppCatalog::score(prepared, key));
    // Catalogue scores start at 40, so the 1 given below ranks under them all: "f" scores 0
    // against "firefox" in the catalogue and 1 here.
    if (best > 0)
        return best;
    for (const QString& key : entry.keys)
        if (QueryText::contains(key, prepared))
            return 1;
    return 0;
}

// The entries of `group` that match, best first; equal scores keep their order.
QList<AppEntry> matching(const QList<AppEntry>& group, const QString& prepared)
{
    if (prepared.isEmpty())
        return group;
    QList<std::pair<int, AppEntry>> scored;
    for (const AppEntry& entry : group)
        if (const int score = chooserScore(entry, prepared); score > 0)
            scored.append({score, entry});
    // Stability keeps the default application ahead of others with its score, and the rest by
    // name.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<AppEntry> found;
    for (auto& [score, entry] : scored)
        found.append(std::move(entry));
    return found;
}

} // namespace

AppChooserDialog::AppChooserDialog(const QString& message, const std::optional<QUrl>& typeOf,
                                   const QString& acceptTitle, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(localized(u"Choose Application"_s));
    setModal(true);
    resize(420, 480);

    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(message, this);
    label->setWordWrap(true);
    // Without this, QLabel could take a message with characters such as "<" for rich text.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(localized(u"Search Applications"_s));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    column->addWidget(search_);

    list_ = new QListWidget(this);
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);

    // A child of the list outside any layout, so refill and eventFilter have to set its geometry.
    empty_ = new QLabel(list_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    list_->viewport()->installEventFilter(this); // the notice covers the list's inside

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel)->setText(localized(u"Cancel"_s));
    accept_ = buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    accept_->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(search_, &QLineEdit::textChanged, this, &AppChooserDialog::refill);
    connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
    // This also runs while refill clears and fills the list, so the row is checked against shown_.
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { accept_->setEnabled(row >= 0 && row < shown_.size()); });

    // Asked from GIO directly, so these rows appear even while the catalogue is still empty.
    if (typeOf)
        forType_ = AppCatalog::applications(*typeOf);
    AppCatalog& catalog = AppCatalog::shared();
    catalog.refreshIfNeeded();
    // Also true when an older list is being renewed: its rows show at once and are replaced when
    // the scan lands.
    if (catalog.isScanning)
        waitForCatalogue();
    refill();
    search_->setFocus();
}

QList<AppEntry> AppChooserDialog::rows(const QList<AppEntry>& installed, const QList<AppEntry>& forType,
                                       const QString& query)
{
    // Paths are compared in standardized form because the catalogue's URLs are standardized and
    // those from applications() are not; otherwise one application could appear in both groups.
    QSet<QString> declared;
    for (const AppEntry& entry : forType)
        declared.insert(StandardizedURL::path(entry.url));
    QList<AppEntry> others;
    for (const AppEntry& entry : installed)
        if (!declared.contains(StandardizedURL::path(entry.url)))
            others.append(entry);
    // Sorting comes before matching, which keeps this order for equal scores and for a blank
    // query.
    std::stable_sort(others.begin(), others.end(),
                     [](const AppEntry& a, const AppEntry& b) { return NameOrder::compare(a.name, b.name) < 0; });

    const QString prepared = AppEntry::matchingKey(QueryText::trimBlanks(query));
    // The groups are scored apart, so an application for the type with 40 still comes before
    // another one with 100.
    return matching(forType, prepared) + matching(others, prepared);
}

void AppChooserDialog::refill()
{
    const AppCatalog& catalog = AppCatalog::shared();
    // Set before the list is touched, because clear() and setCurrentRow() can trigger the row
    // handler, which reads shown_.
    shown_ = rows(catalog.apps, forType_, search_->text());
    list_->clear();
    for (const AppEntry& entry : std::as_const(shown_)) {
        // Passing the list as parent appends the item and gives the list its ownership.
        auto* item = new QListWidgetItem(entry.icon(), entry.name, list_);
        item->setToolTip(entry.url.toLocalFile());
    }
    if (!shown_.isEmpty())
        list_->setCurrentRow(0);
    // Set here too, since a list that was empty and stays empty reports no change of row.
    accept_->setEnabled(!shown_.isEmpty());

    const bool waiting = shown_.isEmpty() && catalog.isScanning;
    empty_->setText(waiting ? localized(u"Looking for applications…"_s) : localized(u"No Matching Applications"_s));
    empty_->setVisible(shown_.isEmpty());
    // The viewport's geometry is in the list's coordinates, which are those of the notice as its
    // child.
    empty_->setGeometry(list_->viewport()->geometry());
}

// Looks at isScanning on a timer until the scan has landed, then refills once. The flag changes on
// the main thread, where the timer runs too, so it needs no lock. The timer belongs to the dialog
// and is destroyed with it.
void AppChooserDialog::waitForCatalogue()
{
    scanPoll_ = new QTimer(this);
    scanPoll_->setInterval(scanPollInterval);
    connect(scanPoll_, &QTimer::timeout, this, [this] {
        if (AppCatalog::shared().isScanning)
            return;
        scanPoll_->stop();
        // The current row stays where the user put it when it is still listed.
        const int row = list_->currentRow();
        // Must be read before refill, which replaces shown_. When nothing was selected or the
        // entry is gone, the first row chosen by refill stays.
        const QString current = row >= 0 && row < shown_.size() ? shown_[row].url.path() : QString();
        refill();
        for (qsizetype i = 0; i < shown_.size(); ++i)
            if (shown_[i].url.path() == current)
                list_->setCurrentRow(int(i));
    });
    scanPoll_->start();
}

void AppChooserDialog::accept()
{
    const int row = list_->currentRow();
    // With no rows, Return does nothing and the dialog stays open.
    if (row < 0 || row >= shown_.size())
        return;
    // A copy, so it stays valid whatever happens to the rows later.
    chosen_ = shown_[row];
    QDialog::accept();
}

bool AppChooserDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The search field's filter is installed before the list exists, so list_ can still be null
    // here.
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Resize)
        empty_->setGeometry(list_->viewport()->geometry());
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The field keeps the keys; the list moves its current row.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
            // sendEvent delivers before it returns, so the event can live on the stack. Returning
            // true keeps the field from handling the key as well.
            QCoreApplication::sendEvent(list_, &copy);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return is used up here, so it doesn't also reach the dialog's default button. Escape
            // isn't caught and goes on to QDialog, which cancels.
            accept();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
