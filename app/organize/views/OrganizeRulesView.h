#pragma once
// The "Organize Rules" window: a Rules tab with one row per rule (the
// "Enabled" switch, name, summary, last run, the schedule line or the orange
// skipped-run line, the review badge or "Automatic" for a rule that does run
// by itself, "Preview…", "Edit…", delete), rows that drag to a new place, the
// "New Rule" menu with its templates (their rules come switched off), export
// and import of rule files; and an Activity tab with the log of organize runs.
// A rule the editor makes automatic is switched on once the user chose how it
// starts.
//
// One sheet at a time over the window, named "edit-", "preview-" or "auto-"
// and the rule's id: the editor, the preview, or the automatic-start
// question. The window carries out what they decide through the service;
// alerts and panels go through OrganizePresenter. Main thread only.

#include "app/looks/ToolWindowKit.h"
#include "app/organize/AutomaticStart.h"

#include "core/organize/OrganizeRule.h"

#include <QPointer>
#include <QWidget>

class OrganizeRules;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class Scheduler;
class SegmentedPicker;

class OrganizeRulesView final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { rules, activity };
    enum class SheetKind { edit, preview, startAutomatic };

    OrganizeRulesView(OrganizeRules& model, Scheduler& scheduler, QWidget* parent = nullptr);
    ~OrganizeRulesView() override;

    // Registers the maker of the "organize" tool window.
    static void install();

    void setTab(Tab tab);
    Tab tab() const { return tab_; }

    void newBlankRule();
    void saveEditedRule(const OrganizeRule& rule);
    void chooseAutomaticStart(const OrganizeRule& rule, AutomaticStart::Choice choice);
    void exportRules();
    void importRules();

    // The sheet on show: its identity and dialog, or none.
    QString sheetID() const { return sheetID_; }
    QDialog* sheet() const { return sheet_; }
    void showSheet(SheetKind kind, const OrganizeRule& rule, qint64 count = 0);
    void closeSheet();

    SegmentedPicker* tabPicker() const { return tabs_; }
    QWidget* activityView() const { return activity_; }
    QLabel* emptyText() const { return empty_; }
    QToolButton* newRuleButton() const { return newRule_; }
    QToolButton* moreButton() const { return more_; }
    QAction* exportAction() const { return export_; }
    QAction* importAction() const { return import_; }
    // The row widgets, in list order. Their children are named "switch",
    // "name", "summary", "lastRun", "schedule", "badge", "automatic",
    // "preview", "edit" and "delete" (those shown).
    QList<QWidget*> rows() const;
    QWidget* listArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* makeRow(const OrganizeRule& rule);
    QString scheduleLine(const OrganizeRule& rule, bool& late);
    // The place a row dropped at `y` (in the list's coordinates) goes to.
    int dropOffset(int y) const;

    QPointer<OrganizeRules> model_;
    Scheduler& scheduler_;
    Tab tab_ = Tab::rules;
    SegmentedPicker* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* activity_ = nullptr;
    QLabel* empty_ = nullptr;
    ToolWindowKit::RowList rowList_;
    QWidget* dropLine_ = nullptr;
    QToolButton* newRule_ = nullptr;
    QToolButton* more_ = nullptr;
    QAction* export_ = nullptr;
    QAction* import_ = nullptr;
    QPointer<QDialog> sheet_;
    QString sheetID_;
    // A row being dragged: its index, or -1.
    int dragging_ = -1;
    bool dragMoved_ = false;
};
