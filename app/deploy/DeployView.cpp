/*
 * Shows the recipes as rows and puts one dialog at a time over them. The model's signals lead to
 * rebuild(), which makes the rows anew through makeRow(); a click in a row goes to showSheet(),
 * and the dialog's callbacks lead back to the model and to closeSheet(). Rows and dialogs hold
 * copies of their recipe, so they act on it as it was when they were made. The model is held by a
 * weak pointer that the callbacks test before they use it.
 */
#include "DeployView.h"

#include "DeployConfirm.h"
#include "DeployEditor.h"
#include "DeployLogView.h"
#include "DeployTexts.h"

#include "app/looks/MiddleElidedLabel.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/platform/ToolViews.h"
#include "core/platform/JsonStore.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DeployView::DeployView(Deploys& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setMinimumSize(660, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // One literal, as the text lookup and its reference list see it.
    const QString emptyText =
        u"No recipes yet. A recipe runs a command here (a build), syncs a folder to a server and runs a command there. You see and confirm every step each time."_s;
    empty_ = ToolWindowKit::emptyText(localized(emptyText), palette().color(QPalette::PlaceholderText), this);
    layout->addWidget(empty_, 1);

    rowList_ = ToolWindowKit::RowList::make(this, 4);
    layout->addWidget(rowList_.scroll, 1);

    auto* bottom = new QHBoxLayout;
    newRecipe_ = new QPushButton(localized(u"New Recipe…"_s), this);
    newRecipe_->setAutoDefault(false);
    bottom->addWidget(newRecipe_);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    connect(newRecipe_, &QPushButton::clicked, this,
            [this] { showSheet(SheetKind::edit, DeployEditor::newRecipe(Deploys::recentServers())); });
    connect(&model, &Deploys::recipesChanged, this, &DeployView::rebuild);
    connect(&model, &Deploys::runningChanged, this, &DeployView::rebuild);
    connect(&model, &Deploys::lastResultChanged, this, &DeployView::rebuild);
    // The first fill: without it the window would stay bare until the model's next signal.
    rebuild();
}

DeployView::~DeployView()
{
    // The sheet goes while this object is still whole. Its callbacks capture `this`, and as a
    // child it would otherwise be deleted by the QWidget base, after the members here are gone.
    delete sheet_;
}

void DeployView::install()
{
    ToolViews::setMaker(u"deploys"_s, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new DeployView(Deploys::shared());
    });
}

QList<QWidget*> DeployView::rows() const
{
    return rowList_.rows();
}

QPushButton* DeployView::deployButton(QWidget* row)
{
    // Found by the object name that makeRow() gives the button, so the two must change together;
    // null when the widget holds no such button.
    return row->findChild<QPushButton*>(u"deploy"_s);
}

QToolButton* DeployView::menuButton(QWidget* row)
{
    return row->findChild<QToolButton*>(u"menu"_s);
}

void DeployView::rebuild()
{
    // The weak pointer is null once the model is destroyed; the rows then stay as they are.
    if (!model_)
        return;
    rowList_.refill(model_->recipes(), empty_, [this](const DeployRecipe& recipe) { return makeRow(recipe); });
}

QWidget* DeployView::makeRow(const DeployRecipe& recipe)
{
    const auto [row, line] = ToolWindowKit::row(rowList_.list, recipe.id);

    auto* symbol = new QLabel(row);
    symbol->setPixmap(QPixmap::fromImage(
        SymbolImage::tinted(u"paperplane"_s, QSize(18, 18), palette().color(QPalette::Highlight))));
    line->addWidget(symbol);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = ToolWindowKit::nameLine(recipe.name, systemFont(13, QFont::Medium), {}, row);
    name->setObjectName(u"name"_s);
    column->addWidget(name);
    auto* route = new MiddleElidedLabel(
        DeployTexts::folderLabel(recipe.sync.sourcePath) + u" → "_s + recipe.sync.targetLabel(), row);
    route->setObjectName(u"route"_s);
    route->setFont(systemFont(11));
    ToolWindowKit::setTextColor(route, secondary);
    column->addWidget(route);
    // A recipe that has no stored result gets no third line at all.
    if (const auto result = model_->lastResult().constFind(recipe.id); result != model_->lastResult().cend()) {
        auto* last = ToolWindowKit::line(DeployTexts::shownOnLines(*result), systemFont(10), secondary, row);
        last->setObjectName(u"lastResult"_s);
        last->setWordWrap(true);
        // Room for two lines and two pixels more: a line spacing of 13 gives 28. The rest of a
        // longer result is cut off.
        last->setMaximumHeight(last->fontMetrics().lineSpacing() * 2 + 2);
        last->setToolTip(*result); // whole when two lines are not enough
        column->addWidget(last);
    }
    line->addLayout(column, 1);

    const bool running = model_->running().contains(recipe.id);
    if (running) {
        line->addWidget(ToolWindowKit::busyIndicator(60, row));
    }
    auto* deploy = new QPushButton(localized(u"Deploy…"_s), row);
    deploy->setObjectName(u"deploy"_s);
    deploy->setAutoDefault(false);
    // This state dates from the last rebuild, so Deploys::deploy tests for a run once more by
    // itself.
    deploy->setEnabled(!running && !recipe.problem());
    line->addWidget(deploy);
    // The recipe is captured by value: the parameter is a reference that need not outlive this
    // call, while the button does.
    connect(deploy, &QPushButton::clicked, this, [this, recipe] { showSheet(SheetKind::confirm, recipe); });

    QToolButton* menuButton = ToolWindowKit::menuButton(u"menu"_s, row);
    // As a child of its button the menu is deleted together with it.
    auto* menu = new QMenu(menuButton);
    connect(menu->addAction(localized(u"Edit…"_s)), &QAction::triggered, this,
            [this, recipe] { showSheet(SheetKind::edit, recipe); });
    connect(menu->addAction(localized(u"Show Last Log"_s)), &QAction::triggered, this,
            [this, recipe] { showSheet(SheetKind::log, recipe); });
    menu->addSeparator();
    const QUuid id = recipe.id;
    connect(menu->addAction(localized(u"Delete"_s)), &QAction::triggered, this, [this, id] {
        if (model_)
            model_->remove(id);
    });
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    return row;
}

void DeployView::showSheet(SheetKind kind, const DeployRecipe& recipe)
{
    // The old sheet goes before the model is tested, so it is closed even when no new one can be
    // made.
    closeSheet();
    if (!model_)
        return;
    QDialog* sheet = nullptr;
    QString prefix;
    switch (kind) {
    case SheetKind::edit:
        prefix = u"edit-"_s;
        sheet = new DeployEditor(
            recipe,
            [this](const DeployRecipe& saved) {
                // Saving emits recipesChanged, so the rows behind the editor are already new when
                // it closes.
                if (model_)
                    model_->save(saved);
                closeSheet();
            },
            [this] { closeSheet(); }, this);
        break;
    case SheetKind::confirm:
        prefix = u"confirm-"_s;
        sheet = new DeployConfirm(
            recipe,
            [this, recipe](qint64 count) {
                closeSheet();
                if (model_)
                    model_->deploy(recipe, count);
            },
            [this] { closeSheet(); }, this, planner);
        break;
    case SheetKind::log:
        prefix = u"log-"_s;
        sheet = new DeployLogView(*model_, recipe, [this] { closeSheet(); }, this);
        break;
    }
    // The prefix keeps the sheets of one recipe apart: the same id gives one name for its editor
    // and another for its log.
    sheetID_ = prefix + JsonStore::uuidText(recipe.id);
    sheet->setObjectName(sheetID_);
    sheet_ = sheet;
    // Shows the dialog modal to its window and returns at once; the outcome arrives later through
    // the callbacks given above.
    sheet->open();
}

void DeployView::closeSheet()
{
    ToolWindowKit::dismissSheet(sheet_);
    sheetID_.clear();
}
