#pragma once
// One explorer window: a window on its window model, with the window's own
// file operations, showing the themed content view in the current look. The
// window's title bar is the desktop's own; the window is titled with the
// folder (or server) of the focused pane's active tab.
//
// The frame of every explorer window is kept under one name, "RuduzovaWindow"
// (saveGeometry data in the user defaults, written when a window closes); a
// window without a saved frame opens 1100 by 700, centred on the screen. The
// content gives the minimum size (760 by 440).
//
// Look: the modern looks follow the desktop's dark or light appearance, the
// classic looks always draw light; the background is the look's surface
// colour. Every window applies the look again on "VorelRuduzovaStyleChanged"
// and when the desktop's appearance changes.
//
// Undo and Redo act on the one history of file changes (FileUndo), so a copy
// made in one window can be undone from any other. Closing the window ends
// the drawer's shell and the shells of its terminal tabs without asking.
//
// Quick Look: the controller drives the process's one preview panel for the
// window's selection. toggleQuickLook (the model's Quick Look action) opens
// the panel on the selection, centred over this window, or closes it when
// this window controls it, and beeps when nothing is selected; a window that
// becomes active re-points a visible panel at its selection (an empty
// selection keeps the panel's items) and raises it; closing the window closes a panel it controls. With
// one item shown, Up and Down go to the window's focused details table and
// the panel follows the new selection (the icon grid and column browser take
// no part); with two or more the panel walks its own items.
//
// The controller owns its window and its model. Closing the window calls
// onClose with the controller, from inside the close; whoever owns the
// controller must release it on a later turn (deleteLater). Main thread only.

#include "app/preview/PreviewPanel.h"
#include "core/search/SearchHit.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QSize>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class FileOperationsController;
class QAction;

class RuduzovaModel;

class RuduzovaWindowController : public QObject, public PreviewPanelDataSource, public PreviewPanelDelegate {
    Q_OBJECT
public:
    using ReturnToQuickBar =
        std::function<void(const QString& query, const QList<SearchHit>& hits, const QSet<QString>& selectedIDs)>;
    using OnClose = std::function<void(RuduzovaWindowController* closed)>;

    static inline constexpr const char* frameName = "RuduzovaWindow";
    static inline constexpr QSize standardSize{1100, 700};

    // Makes the window for the model (taking it over); the window is not shown.
    RuduzovaWindowController(std::unique_ptr<RuduzovaModel> model, ReturnToQuickBar onReturnToQuickBar,
                             OnClose onClose, QObject* parent = nullptr);
    ~RuduzovaWindowController() override;

    RuduzovaModel& model() const { return *model_; }
    QMainWindow* window() const { return window_; }
    FileOperationsController& fileOperations() const { return *fileOperations_; }

    // Shows the window (restored when minimized), makes it key and brings it
    // to the front.
    void showAndActivate();

    // Undo and Redo of the shared file history (Ctrl+Z, Ctrl+Shift+Z), on the
    // window; a menu bar may show them.
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

    // Opens the preview panel on the window's selection, or closes it when
    // this window controls the visible panel.
    void toggleQuickLook();
    // The items the preview panel shows for this window, in listing order.
    const QList<QUrl>& previewURLs() const { return previewURLs_; }
    // Whether this window controls the visible preview panel.
    bool controlsVisiblePreviewPanel() const;

    // The panel's data source and delegate.
    int numberOfPreviewItems(PreviewPanel& panel) override;
    QUrl previewItemAt(PreviewPanel& panel, int index) override;
    bool handlePreviewKey(PreviewPanel& panel, QKeyEvent* event) override;

    // Sets the window's appearance and background for the current look.
    void applyLook();
    // The user-defaults key of the saved frame.
    static QString frameKey();

    ReturnToQuickBar onReturnToQuickBar;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void windowDidBecomeKey();
    void takePreviewPanel(PreviewPanel& panel);
    void releasePreviewPanel();
    QList<QUrl> activeSelectionURLs() const;
    void updateTitle();
    void followActiveTab();
    void windowClosed();
    void updateUndoActions();

    std::unique_ptr<RuduzovaModel> model_;
    QPointer<QMainWindow> window_;
    std::unique_ptr<FileOperationsController> fileOperations_;
    OnClose onClose_;
    QList<QMetaObject::Connection> tabConnections_;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QList<QUrl> previewURLs_;
};
