/*
 * Opens the compare window in two stages that share one static table of loaded documents. The
 * check loads a file and parks its document there under its URL; the maker then takes both
 * documents out, builds the model and view from them and gives the close guard its callbacks.
 * Loading happens again in the maker for a file that is not parked, so the table saves a read but
 * is not needed for a correct result. Where a load fails in the maker, a label with the error text
 * takes the place of the view.
 */
#include "TextCompareViews.h"

#include "app/compare/TextCompareView.h"
#include "app/localization/Localization.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/ToolViews.h"

#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The documents the last check read, by URL, for the maker that follows it.
QHash<QUrl, TextDocument>& checkedDocuments()
{
    // Built on first use and then kept for the whole run, so entries stay until they are taken or
    // cleared.
    static QHash<QUrl, TextDocument> documents;
    return documents;
}

// Taking removes the entry, so a document is handed out once. With the same URL on both sides, the
// first call gets the parked document and the second reads the file from disk.
std::expected<TextDocument, TextDocument::LoadError> takeDocument(const QUrl& url)
{
    if (auto found = checkedDocuments().find(url); found != checkedDocuments().end()) {
        // Moved out before the erase, which destroys the entry and makes the iterator invalid.
        TextDocument document = std::move(found.value());
        checkedDocuments().erase(found);
        return document;
    }
    return TextDocument::load(url);
}

} // namespace

namespace TextCompareViews {

TextCompareModel::Presenter dialogPresenter(QWidget* parent)
{
    // The closure may outlive the widget; the guarded pointer then turns null and the file dialog
    // opens without a parent.
    QPointer<QWidget> owner(parent);
    TextCompareModel::Presenter presenter;
    presenter.alert = [](const QString& message, const QString& informativeText, const QStringList& buttons) {
        return presentAlertModally({message, informativeText, buttons});
    };
    presenter.chooseFile = [owner](const QString& message, const QUrl& startFolder) -> std::optional<QUrl> {
        QFileDialog dialog(owner, message, startFolder.toLocalFile());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, localized(u"Open"_s));
        dialog.setToolTip(message);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().first();
    };
    return presenter;
}

void installMakers()
{
    ToolViews::setFileCheck(u"textcompare"_s, [](const QUrl& file) -> std::optional<QString> {
        // Only the pair being opened is kept.
        if (checkedDocuments().size() >= 2)
            checkedDocuments().clear();
        auto document = TextDocument::load(file);
        if (!document) {
            // When the second file fails, the first one's document goes too, so nothing of a
            // broken pair is left for a later maker.
            checkedDocuments().clear();
            return TextCompareModel::message(document.error());
        }
        checkedDocuments().insert(file, std::move(*document));
        return std::nullopt;
    });
    ToolViews::setMaker(u"textcompare"_s, [](const ToolViews::Request& request, const ToolWindows::CloseAction&) -> QWidget* {
        const QUrl left = request.urls.value(0), right = request.urls.value(1);
        const auto leftDocument = takeDocument(left);
        const auto rightDocument = takeDocument(right);
        // Drops what was parked for other URLs, so no later window starts from an old read.
        checkedDocuments().clear();
        if (!leftDocument || !rightDocument) {
            // A file changed between the check and the window.
            const auto error = !leftDocument ? leftDocument.error() : rightDocument.error();
            auto* label = new QLabel(TextCompareModel::message(error));
            label->setAlignment(Qt::AlignCenter);
            return label;
        }
        auto* model = new TextCompareModel(left, *leftDocument, right, *rightDocument);
        auto* view = new TextCompareView(model);
        // Set after the view exists, because the view is the parent of the file dialog.
        model->presenter = dialogPresenter(view);
        // The close guard asks the model, held weakly: a model that is gone has nothing unsaved.
        QPointer<TextCompareModel> weak(model);
        ToolViews::Request::UnsavedChanges& changes = *request.unsavedChanges;
        changes.hasUnsavedChanges = [weak] { return weak && weak->hasUnsavedChanges(); };
        // Two tests: the model may be gone, and its flushEditor is a callable that may be empty.
        changes.flushEditor = [weak] {
            if (weak && weak->flushEditor)
                weak->flushEditor();
        };
        changes.saveLeft = [weak] {
            if (weak)
                weak->save(TextCompareModel::Side::left);
        };
        changes.saveRight = [weak] {
            if (weak)
                weak->save(TextCompareModel::Side::right);
        };
        return view;
    });
}

} // namespace TextCompareViews
