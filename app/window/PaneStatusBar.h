#pragma once
// The bar at the foot of a folder pane: how many items the pane lists, the
// account a network share is reached with, the read-only note, the
// selection and its size, the folder's size (with the buttons that measure a
// network folder), the git summary, the free space and the three view-mode
// buttons. It reads the pane model and measures nothing itself; its two
// buttons ask the pane to measure.
//
// What the bar says is a pure function of the pane's values (content), so it
// can be checked without a pane. Where the pane is too narrow for every text
// (a pane of a split window), the texts give way whole, from the last by
// priority (the git summary, the folder size, the free space, ...), and the
// bar's tooltip tells all of them; the read-only note stays, shortened to
// "Read-only" when its reason does not fit. Only when the item count and
// that note alone do not fit is a text cut with "…".

#include "core/filemodel/FileItem.h"
#include "core/foldersize/SizeState.h"
#include "core/git/GitView.h"
#include "core/network/NetworkVolumes.h"
#include "core/workspace/FileViewMode.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class PaneModel;
class QHBoxLayout;
class QLabel;
class QToolButton;

class PaneStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 24;

    // The values of the pane the bar reads.
    struct Values {
        bool isSearching = false;
        bool isLoading = false;
        qsizetype itemCount = 0;
        bool isFiltering = false;
        // The mounted share holding the folder, if any.
        std::optional<NetworkVolumes::Share> share;
        bool isReadOnlyFolder = false;
        std::optional<QString> readOnlyReason;
        qsizetype selectionCount = 0;
        SizeState selectionSize;
        bool isOnNetworkVolume = false;
        SizeState folderSize;
        std::optional<QDateTime> folderSizeDate;
        std::optional<GitView> git;
        std::optional<qint64> freeSpace;

        static Values of(const PaneModel& pane);
    };

    struct Label {
        QString text;
        QString toolTip;
        bool operator==(const Label&) const = default;
    };

    enum class SizeButton { none, calculate, recalculate };

    // What the bar shows, element by element; an absent element is not shown.
    struct Content {
        QString count;
        std::optional<Label> account;
        bool readOnly = false;
        // Replaces the read-only note's text: why the pane's commands change nothing.
        std::optional<QString> readOnlyReason;
        std::optional<QString> selection;
        Label folderSize; // an empty text while nothing is measured
        SizeButton sizeButton = SizeButton::none;
        std::optional<Label> git;
        bool gitHasChanges = false; // the git text is orange
        std::optional<QString> freeSpace;
    };

    static Content content(const Values& values, const QDateTime& now);
    // Byte counts in the file style: powers of 1,000.
    static QString byteText(qint64 bytes);
    // How long ago the date was, from now ("5 minutes ago").
    static QString ageText(const QDateTime& date, const QDateTime& now);

    explicit PaneStatusBar(PaneModel* pane, QWidget* parent = nullptr);

    // The text a label of the bar shows: its own, or its short form where
    // that does not fit, cut with "…" to its width.
    static QString shownText(const QLabel* label);
    // The read-only note's short form, for a reason too long for the pane.
    static QString shortReadOnly();

    // The widgets, for tests.
    QLabel* countLabel() const { return count_; }
    QLabel* accountLabel() const { return account_; }
    QLabel* readOnlyLabel() const { return readOnly_; }
    QLabel* selectionLabel() const { return selection_; }
    QLabel* folderSizeLabel() const { return folderSize_; }
    QLabel* folderSizeSeparator() const { return sizeSeparator_; }
    QToolButton* sizeButton() const { return sizeButton_; }
    QToolButton* viewModeButton(FileViewMode mode) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Gives the texts the width the row leaves them, by priority: a text
    // that does not fit whole gives way with its separator.
    void shareWidth();
    QLabel* separator();
    // The separator shown before a text; null for none.
    QLabel* separatorOf(const QLabel* text) const;

    QPointer<PaneModel> pane_;
    QLabel* count_ = nullptr;
    QLabel* accountSeparator_ = nullptr;
    QLabel* account_ = nullptr;
    QLabel* readOnlySeparator_ = nullptr;
    QLabel* readOnly_ = nullptr;
    QLabel* selectionSeparator_ = nullptr;
    QLabel* selection_ = nullptr;
    QLabel* sizeSeparator_ = nullptr;
    QLabel* folderSize_ = nullptr;
    QToolButton* sizeButton_ = nullptr;
    QLabel* git_ = nullptr;
    QLabel* freeSpace_ = nullptr;
    QToolButton* details_ = nullptr;
    QToolButton* columns_ = nullptr;
    QToolButton* icons_ = nullptr;
    QList<QLabel*> texts_; // by priority, highest first
    QList<QWidget*> wanted_; // the parts the pane's values show, whether they fit or not
};
