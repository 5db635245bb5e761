#pragma once
// The two bars that tell what a search covers.
//
// SearchScopeBar sits above a pane's list while the pane shows search
// results or searches somewhere other than its folder: where the pane
// searches (its folder and below, the home folder, everything indexed), a
// one-line summary of the conditions, the count found, "Save…" while the
// pane has search input, and Done, which resets the search text, the
// conditions, the subfolders switch and the place, in this order.
//
// SearchContextBar sits across the top of a window opened from a Quick Bar
// search: the query and the number of results, "Back to Quick Bar" (the bar
// stays) and a close button.
//
// Main thread only.

#include "core/search/SearchFilter.h"
#include "core/workspace/RuduzovaHandoff.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class PaneModel;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

class SearchScopeBar final : public QWidget {
    Q_OBJECT
public:
    // The place menu's least width in a narrow pane.
    static constexpr int placeMenuLeastWidth = 72;

    explicit SearchScopeBar(PaneModel* pane, QWidget* parent = nullptr);

    // Whether the pane shows the bar: it shows search results or searches
    // somewhere other than its folder.
    static bool isShown(const PaneModel& pane);
    // The conditions in one line, the set ones joined by " · ".
    static QString summary(const SearchFilter& of);

    // Done: empties the search and puts the place back to the folder.
    void done();

    QComboBox* placeMenu() const { return place_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* doneButton() const { return done_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<PaneModel> pane_;
    QComboBox* place_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* done_ = nullptr;
};

class SearchContextBar final : public QWidget {
    Q_OBJECT
public:
    SearchContextBar(const RuduzovaHandoff& context, std::function<void()> onReturn, std::function<void()> onClose,
                     QWidget* parent = nullptr);

    static QString title(const RuduzovaHandoff& context);

    QLabel* titleLabel() const { return title_; }
    QPushButton* returnButton() const { return return_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QPushButton* return_ = nullptr;
    QToolButton* close_ = nullptr;
};
