#pragma once
// The "Deploy Recipes" window: one row per recipe (its route, its last
// result, a progress indicator while it runs, "Deploy…" and a menu with
// "Edit…", "Show Last Log" and "Delete"), "New Recipe…" below, and one sheet
// at a time over the window: the editor, the confirmation or the last log,
// named "edit-", "confirm-" or "log-" and the recipe's id. The window runs
// nothing itself: a confirmed recipe goes to Deploys::deploy. Main thread only.

#include "DeployConfirm.h"
#include "Deploys.h"

#include "app/looks/ToolWindowKit.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QToolButton;

class DeployView final : public QWidget {
    Q_OBJECT
public:
    enum class SheetKind { edit, confirm, log };

    explicit DeployView(Deploys& model, QWidget* parent = nullptr);
    ~DeployView() override;

    // Registers the maker of the "deploys" tool window.
    static void install();

    // The sheet shown: its identity ("edit-<ID>" …) and dialog, or none.
    QString sheetID() const { return sheetID_; }
    QDialog* sheet() const { return sheet_; }
    void showSheet(SheetKind kind, const DeployRecipe& recipe);
    void closeSheet();

    // How the confirmation plans (Deploys::plan when empty); tests replace it.
    DeployConfirm::Planner planner;

    QPushButton* newRecipeButton() const { return newRecipe_; }
    QLabel* emptyText() const { return empty_; }
    // The row widgets, in list order.
    QList<QWidget*> rows() const;
    // Inside a row.
    static QPushButton* deployButton(QWidget* row);
    static QToolButton* menuButton(QWidget* row);

private:
    void rebuild();
    QWidget* makeRow(const DeployRecipe& recipe);

    QPointer<Deploys> model_;
    QLabel* empty_ = nullptr;
    ToolWindowKit::RowList rowList_;
    QPushButton* newRecipe_ = nullptr;
    QPointer<QDialog> sheet_;
    QString sheetID_;
};
