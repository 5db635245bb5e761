#pragma once
// The cards of the transfer panel, one per listed job, each drawn from its
// job's state and rebuilt on every change the job publishes:
//
// - LocalTransferCard: a local copy or move; title and percent, route line,
//   while active a bar, the current name and file and live lines (a 1 s
//   timer while visible), once ended the summary (red with failures), one
//   selectable row per failure and the replaced-items note; details of the
//   files copied so far and every transferred item; Pause/Resume, Retry the
//   remaining items, Cancel/Dismiss.
// - StallBanner: above every local card; empty unless the running job waits
//   for a full or vanished volume, then the message with Try Again (wakes the
//   engine) and Cancel.
// - RemoteTransferCard, ArchiveCard, BackupCard, ProgressCard: the other
//   lists' jobs with their own texts and one Cancel/Dismiss button (remote
//   also Try Again, which appends a fresh job at the end of the list).
//
// Every card but the banner shares one frame: rows 8 apart inset 12, on a
// rounded rectangle (radius 8) in the control background colour outlined in
// the separator colour. Dismiss on work that still runs does nothing.
// GUI thread only.

#include "AbstractBackupJob.h"
#include "AbstractRemoteTransferJob.h"
#include "ArchiveJob.h"
#include "ProgressJob.h"
#include "TransferJob.h"

#include <QColor>
#include <QFont>
#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class OperationCenter;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QLayout;
class QProgressBar;
class QTreeWidget;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The rows every card is made of.
namespace TransferCardParts {

struct CardText {
    double size = 11;
    QFont::Weight weight = QFont::Normal;
    std::optional<QColor> colour{};
    bool oneLine = false;    // cut in the middle
    bool selectable = false;
    int maxLines = 0;        // 0: as many as it needs
};


QLabel* cardLabel(const QString& text, const CardText& style, const QString& name = {});
// A symbol in one colour, centred in a frame `frameWidth` wide.
QLabel* symbolLabel(const QString& symbol, const QColor& colour, int frameWidth = 16);
// A button titled by the lookup of `englishTitle`; its object name is the English title.
QPushButton* cardButton(const QString& englishTitle, const std::function<void()>& action);
// Buttons on the trailing side.
QHBoxLayout* cardButtonRow(const QList<QWidget*>& buttons);
// Determinate with a fraction (capped at 1), else indeterminate.
QProgressBar* cardBar(std::optional<double> fraction);
QWidget* cardDetailsSwitch(bool expanded, const std::function<void()>& toggle);
// `content` in a scroll area at most maxHeight high.
QWidget* cardBoundedList(QWidget* content, int maxHeight);
// One selectable row per line, wrapped onto as many rows as it needs (no
// line is cut short), as high as its first `visibleRows` lines before it
// scrolls; the copy shortcut copies the selected lines.
QListWidget* cardLineList(const QStringList& lines, int visibleRows, const QString& name);
// Rows of a symbol, a text cut in the middle and an optional trailing text in
// the secondary colour, as one view at its full height that paints only the
// rows in sight: a job of thousands of items gets one widget, not a row of
// labels per item. Each row keeps its symbol name under Qt::UserRole.
struct CardRow {
    QString symbol;
    QColor colour;
    QString text;
    QString trailing;
};
QTreeWidget* cardRowList(const QList<CardRow>& rows, const QString& name);
void clearCardLayout(QLayout* layout);
QString cardFolderName(const QUrl& url);

} // namespace TransferCardParts


// The shared frame; subclasses fill rows() again in build().
class TransferCardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 8;
    static constexpr int inset = 12;
    static constexpr double cornerRadius = 8;

    explicit TransferCardFrame(OperationCenter& center, QWidget* parent = nullptr);

    // Colours of the cards, from the current palette.
    static QColor accentColour();
    static QColor secondaryColour();
    static QColor separatorColour();
    static QColor controlBackgroundColour();
    static QColor orangeColour();
    static QColor greenColour();
    static QColor redColour();

protected:
    // Removes every row and builds them anew; scheduleRebuild does it one
    // turn later (once however often it is asked), so that a button may
    // change its job without being deleted under its own click.
    void rebuildRows();
    void scheduleRebuild();
    virtual void build() = 0;
    void paintEvent(QPaintEvent* event) override;

    QVBoxLayout* rows() const { return rows_; }
    OperationCenter& center_;

private:
    QVBoxLayout* rows_ = nullptr;
    bool rebuildQueued_ = false;
};

class LocalTransferCard : public TransferCardFrame {
    Q_OBJECT
public:
    LocalTransferCard(std::shared_ptr<TransferJob> job, OperationCenter& center, QWidget* parent = nullptr);
    bool showsFiles() const { return showsFiles_; }

    // Shows the set-aside items selected ("Show"); the application points it
    // at its own windows, tests replace it.
    static std::function<void(const QList<QUrl>&)> showItems;

protected:
    void build() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimeline();

    std::shared_ptr<TransferJob> job_;
    bool showsFiles_ = false;
    QTimer* timeline_ = nullptr;
};

class StallBanner : public QWidget {
    Q_OBJECT
public:
    StallBanner(std::shared_ptr<TransferJob> job, OperationCenter& center, QWidget* parent = nullptr);
    // Builds the banner from the job's stall now, and shows or hides it.
    void refresh() { build(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();

    std::shared_ptr<TransferJob> job_;
    OperationCenter& center_;
    bool buildQueued_ = false;
};

class RemoteTransferCard : public TransferCardFrame {
    Q_OBJECT
public:
    RemoteTransferCard(std::shared_ptr<AbstractRemoteTransferJob> job, OperationCenter& center,
                       QWidget* parent = nullptr);

    static QString title(const AbstractRemoteTransferJob& job);
    static QString progressLine(const AbstractRemoteTransferJob& job, const QDateTime& now);
    static QString statusLine(const AbstractRemoteTransferJob& job);
    static QStringList itemNames(const AbstractRemoteTransferJob& job);

protected:
    void build() override;

private:
    std::shared_ptr<AbstractRemoteTransferJob> job_;
    bool showsFiles_ = false;
};

class ArchiveCard : public TransferCardFrame {
    Q_OBJECT
public:
    ArchiveCard(std::shared_ptr<ArchiveJob> job, OperationCenter& center, QWidget* parent = nullptr);
    static QString statusLine(const ArchiveJob& job);

protected:
    void build() override;

private:
    std::shared_ptr<ArchiveJob> job_;
};

class BackupCard : public TransferCardFrame {
    Q_OBJECT
public:
    BackupCard(std::shared_ptr<AbstractBackupJob> job, OperationCenter& center, QWidget* parent = nullptr);
    static QString summary(const BackupResult& result);
    // "Backing up …" while the run goes on; once it ended, how it ended.
    static QString title(const QString& taskName, const std::optional<BackupResult>& result);

protected:
    void build() override;

private:
    std::shared_ptr<AbstractBackupJob> job_;
};

class ProgressCard : public TransferCardFrame {
    Q_OBJECT
public:
    ProgressCard(std::shared_ptr<ProgressJob> job, OperationCenter& center, QWidget* parent = nullptr);
    static QString statusLine(const ProgressJob& job);

protected:
    void build() override;

private:
    std::shared_ptr<ProgressJob> job_;
};
