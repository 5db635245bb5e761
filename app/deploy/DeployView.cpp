#include "DeployView.h"

#include "DeployConfirm.h"
#include "DeployEditor.h"
#include "DeployLogView.h"
#include "DeployTexts.h"

#include "app/looks/MiddleElidedLabel.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/platform/ToolViews.h"
#include "core/platform/JsonStore.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel* deployViewLine(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}


} // namespace

DeployView::DeployView(Deploys& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setMinimumSize(660, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // One literal, as the text lookup and its reference list see it.
    const QString emptyText =
        u"No recipes yet. A recipe runs a command here (a build), syncs a folder to a server and runs a command there. You see and confirm every step each time."_s;
    empty_ = deployViewLine(localized(emptyText), systemFont(13), palette().color(QPalette::PlaceholderText), this);
    empty_->setObjectName(u"emptyText"_s);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(8, 4, 8, 4);
    listLayout_->setSpacing(0);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);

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
    rebuild();
}

DeployView::~DeployView()
{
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
    QList<QWidget*> out;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (QWidget* row = listLayout_->itemAt(i)->widget())
            out.append(row);
    return out;
}

QPushButton* DeployView::deployButton(QWidget* row)
{
    return row->findChild<QPushButton*>(u"deploy"_s);
}

QToolButton* DeployView::menuButton(QWidget* row)
{
    return row->findChild<QToolButton*>(u"menu"_s);
}

void DeployView::rebuild()
{
    if (!model_)
        return;
    // Later: a row's own menu may be what changed the model.
    for (QWidget* row : rows()) {
        listLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    const QList<DeployRecipe>& recipes = model_->recipes();
    for (qsizetype i = 0; i < recipes.size(); ++i)
        listLayout_->insertWidget(int(i), makeRow(recipes[i]));
    empty_->setVisible(recipes.isEmpty());
    scroll_->setVisible(!recipes.isEmpty());
}

QWidget* DeployView::makeRow(const DeployRecipe& recipe)
{
    auto* row = new QWidget(list_);
    row->setObjectName(u"row-"_s + JsonStore::uuidText(recipe.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);

    auto* symbol = new QLabel(row);
    symbol->setPixmap(QPixmap::fromImage(
        SymbolImage::tinted(u"paperplane"_s, QSize(18, 18), palette().color(QPalette::Highlight))));
    line->addWidget(symbol);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = deployViewLine(recipe.name, systemFont(13, QFont::Medium), {}, row);
    name->setObjectName(u"name"_s);
    column->addWidget(name);
    auto* route = new MiddleElidedLabel(
        DeployTexts::folderLabel(recipe.sync.sourcePath) + u" → "_s + recipe.sync.targetLabel(), row);
    route->setObjectName(u"route"_s);
    route->setFont(systemFont(11));
    QPalette routePalette = route->palette();
    routePalette.setColor(QPalette::WindowText, secondary);
    route->setPalette(routePalette);
    column->addWidget(route);
    if (const auto result = model_->lastResult().constFind(recipe.id); result != model_->lastResult().cend()) {
        auto* last = deployViewLine(*result, systemFont(10), secondary, row);
        last->setObjectName(u"lastResult"_s);
        last->setWordWrap(true);
        last->setMaximumHeight(last->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(last);
    }
    line->addLayout(column, 1);

    const bool running = model_->running().contains(recipe.id);
    if (running) {
        auto* busy = new QProgressBar(row);
        busy->setObjectName(u"busy"_s);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(60, 6);
        line->addWidget(busy);
    }
    auto* deploy = new QPushButton(localized(u"Deploy…"_s), row);
    deploy->setObjectName(u"deploy"_s);
    deploy->setAutoDefault(false);
    deploy->setEnabled(!running && !recipe.problem());
    line->addWidget(deploy);
    connect(deploy, &QPushButton::clicked, this, [this, recipe] { showSheet(SheetKind::confirm, recipe); });

    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName(u"menu"_s);
    menuButton->setAutoRaise(true);
    menuButton->setIcon(SymbolImage::icon(u"ellipsis.circle"_s));
    menuButton->setPopupMode(QToolButton::InstantPopup);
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
    sheetID_ = prefix + JsonStore::uuidText(recipe.id);
    sheet->setObjectName(sheetID_);
    sheet_ = sheet;
    sheet->open();
}

void DeployView::closeSheet()
{
    if (QDialog* sheet = sheet_) {
        sheet_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
    sheetID_.clear();
}
