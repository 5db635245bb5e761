#pragma once
// The quick bar's rows as a list model for the view: one entry per row of
// the view model, with what the row shows (icon or symbol, title, subtitle,
// trailing size and date, faded icon), whether it is selected or the cursor,
// and the title of the section it begins, if any. Rebuilt whenever the view
// model publishes new rows, a new selection, a new mode or a new selection
// context. Main thread only.

#include "app/quickbar/model/QuickBarViewModel.h"

#include <QAbstractListModel>
#include <QIcon>

#include <optional>

class QuickBarRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        contentRole = Qt::UserRole + 1, // QVariant of RowContent
        selectedRole,
        cursorRole,
        sectionTitleRole, // QString, empty when the row begins no section
    };

    // What one row shows.
    struct RowContent {
        QIcon icon{};         // a file's or application's icon
        QString symbol{};     // else a symbol, drawn in the row's text colour
        QString title{};
        QString subtitle{};
        std::optional<QString> trailingText{};
        bool faded = false;   // the icon at 0.4: the hit is not current
        bool elideSubtitleAtHead = true;
    };

    explicit QuickBarRowsModel(QuickBarViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // -- What the view shows, from the view model's state
    static RowContent content(const QuickBarViewModel::Row& row, const QList<SearchHit>& context);
    // The trailing "size · date" of a hit; none when it has neither.
    static std::optional<QString> sizeAndDate(const SearchHit& hit);
    static QString sectionTitle(QuickBarViewModel::Row::Kind kind);
    // Whether the list is divided into sections: the home list, and a search
    // whose first row is an application.
    static bool showsSectionHeaders(const QuickBarViewModel& model);
    // The section title at a row index: where a new kind of row begins.
    static std::optional<QString> sectionTitle(const QuickBarViewModel& model, int index);

    // The header symbol for the mode and the query.
    static QString modeSymbolName(const QuickBarViewModel& model);
    // The footer's status line.
    static QString statusText(const QuickBarViewModel::Status& status);

private:
    void reload();
    void refreshSelection();

    QuickBarViewModel& model_;
    QList<RowContent> contents_;
    QList<QString> sections_;
};

Q_DECLARE_METATYPE(QuickBarRowsModel::RowContent)
