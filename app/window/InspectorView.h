#pragma once
// The details and preview pane: the optional column beside the panes that
// describes the active tab of one pane's strip.
//
// - Nothing selected: the folder's icon and name, then the rows "Items",
//   "Folder size", "Free space" and "Where".
// - One item: its preview (a frame for the foreign videos, else the preview
//   widget, folders included) above the rows "Name", "Kind", "Size",
//   "Created", "Date Modified", "Where" and, with tags, "Tags".
// - Several items: "%ld items selected" with the "Size" of the selection.
//
// The parts are rebuilt from the pane's values whenever any of them changes;
// the preview of a single item is kept while the item's URL stays, so a new
// size or listing does not reload it. Created and modified dates and tag
// names are read from the disk at every rebuild (one status query and the
// tag attribute), never from the listed item. The background is the
// desktop's control background (the palette's base colour), not the look's.
// An absent value shows "—". Main thread only.

#include "core/filemodel/FileItem.h"
#include "core/foldersize/SizeState.h"

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class ForeignVideoPreview;
class PaneModel;
class PaneTabs;
class PreviewWidget;
class QVBoxLayout;

// A large picture with a caption, where no single item is previewed: the
// image at 96 by 96, else the symbol at 48 in the secondary colour, else no
// picture; the title below it, centred, at most three lines.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    static constexpr int imageSide = 96;
    static constexpr int symbolSide = 48;
    static constexpr int spacing = 10;
    static constexpr int titlePadding = 12;
    static constexpr int minimumHeight = 180;

    Placeholder(const std::optional<QString>& symbol, const std::optional<QIcon>& image, const QString& title,
                QWidget* parent = nullptr);

    void set(const std::optional<QString>& symbol, const std::optional<QIcon>& image, const QString& title);
    const std::optional<QString>& symbol() const { return symbol_; }
    bool hasImage() const { return image_.has_value(); }
    QString title() const;
    // Where the picture is drawn (empty without one).
    QRect pictureRect() const;

private:
    std::optional<QString> symbol_;
    std::optional<QIcon> image_;
    QWidget* picture_ = nullptr;
    QLabel* title_ = nullptr;
};

// The details, one row per (label, value) pair in order: the label small in
// the secondary colour, the value below it, selectable, at most three lines
// with the middle left out when longer.
class DetailsList : public QWidget {
    Q_OBJECT
public:
    using Row = std::pair<QString, QString>;
    static constexpr int padding = 12;
    static constexpr int rowSpacing = 6;
    static constexpr int valueLines = 3;

    explicit DetailsList(const QList<Row>& rows, QWidget* parent = nullptr);

    const QList<Row>& rows() const { return rows_; }
    void setRows(const QList<Row>& rows);
    // The value as drawn at the current width.
    QString shownValue(int row) const;

private:
    QList<Row> rows_;
    QVBoxLayout* layout_ = nullptr;
    QList<QLabel*> values_;
};

// The pane's content for one tab: the preview or placeholder, a divider and
// the details.
class InspectorContent : public QWidget {
    Q_OBJECT
public:
    using Row = DetailsList::Row;
    static constexpr int previewMinimumHeight = 180;

    explicit InspectorContent(PaneModel* pane, QWidget* parent = nullptr);
    ~InspectorContent() override;

    PaneModel* pane() const { return pane_; }

    // The rows with nothing selected: "Items", "Folder size", "Free space", "Where".
    QList<Row> folderRows() const;
    // The rows of one item; dates and tags read from the disk now.
    QList<Row> itemRows(const FileItem& item) const;
    static QString sizeText(const SizeState& state);
    // A date in the short date and time of the user's locale.
    static QString dateText(const QDateTime& date);
    // A path with the home folder written "~".
    static QString whereText(const QUrl& folder);

    // What is shown now.
    Placeholder* placeholder() const;
    PreviewWidget* preview() const;
    ForeignVideoPreview* videoPreview() const;
    DetailsList* details() const { return details_; }
    QWidget* divider() const { return divider_; }

    // Reads the pane again and redraws (run on every change the pane announces).
    void rebuild();

private:
    void setUpper(QWidget* upper);
    void dropUpper();

    QPointer<PaneModel> pane_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* upper_ = nullptr;
    QWidget* divider_ = nullptr;
    DetailsList* details_ = nullptr;
};

// The column itself: an InspectorContent for the active tab of `tabs`, made
// anew when another tab becomes active.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(PaneTabs* tabs, QWidget* parent = nullptr);

    PaneTabs* tabs() const { return tabs_; }
    InspectorContent* content() const { return content_; }

private:
    void followActiveTab();

    QPointer<PaneTabs> tabs_;
    QVBoxLayout* layout_ = nullptr;
    InspectorContent* content_ = nullptr;
};
