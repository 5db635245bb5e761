#pragma once
// What fills the quick-bar panel, 680 × 440: a 56 px header with the mode's
// symbol and the query field, the list of rows (section headers where the
// list is divided), and a 28 px footer with the status line (red for an
// error) and the key hints. It reads the view model and writes back only the
// typed query and the selection of a clicked row; every other key reaches
// the model as a QuickBarKey. Colours come from the current look when drawn.

#include "app/looks/ThemedKit.h"
#include "app/quickbar/model/QuickBarViewModel.h"

class QLabel;
class QListView;
class QueryField;
class QuickBarRowsModel;

class QuickBarView : public VisualEffectBackground {
    Q_OBJECT
public:
    static constexpr int width = 680;
    static constexpr int height = 440;
    static constexpr int headerHeight = 56;
    static constexpr int footerHeight = 28;

    explicit QuickBarView(QuickBarViewModel& model, QWidget* parent = nullptr);

    QueryField* queryField() const { return field_; }
    QListView* list() const { return list_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* hintsLabel() const { return hints_; }
    QLabel* modeIcon() const { return modeIcon_; }
    QString modeSymbolName() const { return modeSymbol_; }

    // A click on the row at `index`: that row alone is selected.
    void rowTapped(int index);
    // Brings the cursor's row into sight, scrolling by the least amount.
    void scrollToCursor();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();
    void refreshStatus();

    QuickBarViewModel& model_;
    QuickBarRowsModel* rows_ = nullptr;
    QLabel* modeIcon_ = nullptr;
    QueryField* field_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* hints_ = nullptr;
    QString modeSymbol_;
};
