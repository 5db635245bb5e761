#pragma once
// The search field of one pane: a magnifying glass, the text bound to the
// pane's filter text, a spinner while the pane searches (else a clear button
// while there is text), the button that opens the search conditions under
// itself, and the switch for searching in subfolders. It writes the pane's
// filterText, searchesSubfolders and filter and reads them back; the pane
// filters or searches.
//
// Focus: getting the keyboard focus makes the pane the active one; every
// change of the pane's searchFocusRequest puts the focus in the field;
// Escape empties it and calls onEscape. The buttons never take focus.
//
// Main thread only.

#include "app/window/SearchFilterEditor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class PaneModel;
class QLineEdit;
class SearchFilterEditor;

// A 22-by-22 symbol button of the search field: the symbol in the accent
// colour while active, else in the secondary colour, on the look's button
// highlight switched on while active.
class SearchIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    SearchIconButton(const QString& symbol, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    bool isActive() const { return active_; }
    void setActive(bool active);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool active_ = false;
};

class FolderSearchField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 30;

    FolderSearchField(PaneModel* pane, std::function<void()> activate, int width, QWidget* parent = nullptr);

    std::function<void()> onEscape;

    QLineEdit* textField() const { return text_; }
    QWidget* spinner() const { return spinner_; }
    SearchIconButton* clearButton() const { return clear_; }
    SearchIconButton* conditionsButton() const { return conditions_; }
    SearchIconButton* subfoldersButton() const { return subfolders_; }
    // Whether the conditions are open, and the editor while they are.
    bool showsFilter() const { return editor_ != nullptr; }
    SearchFilterEditor* filterEditor() const { return editor_; }
    void toggleFilter();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText();
    void showTrailing();
    void showConditions();
    void showSubfolders();
    void showPrompt();

    QPointer<PaneModel> pane_;
    std::function<void()> activate_;
    QLineEdit* text_ = nullptr;
    QWidget* spinner_ = nullptr;
    SearchIconButton* clear_ = nullptr;
    SearchIconButton* conditions_ = nullptr;
    SearchIconButton* subfolders_ = nullptr;
    QPointer<SearchFilterEditor> editor_;
};
