#pragma once
// Shows and hides the quick-bar panel over its view model. show() prepares
// the model, places the panel on the screen under the pointer (centred
// across, its top 22 % of the screen's available height below the available
// top), raises and activates it, focuses the query with its text selected,
// and installs the key filter. Until the panel first becomes the active
// window after a show, the request is made again when its window is exposed
// (a request made before the window is on screen can be lost, or be refused
// for an old time stamp) and once more when another window takes the keys
// first (the start-up window coming up right after the hot key): typing
// always goes into the query. Hiding is the caller's: removeKeyMonitor(),
// then orderOut(). Losing activation hides the panel too, unless the
// preview panel is showing the quick bar's files; when that closes the
// quick bar becomes active again.
//
// The key filter exists only while the panel shows. It claims key presses
// in the panel with Ctrl alone (the keypad flag ignored), before the
// application-wide shortcuts see them: Ctrl+Y previews the selected hits
// whose files exist (a beep when none does) or closes the preview,
// Ctrl+Return and Ctrl+Enter hand the results to an explorer window, and
// Ctrl+K toggles the actions list. Nothing is claimed while an input method
// composes. Main thread only.

#include "app/preview/PreviewPanel.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QUrl>

#include <memory>
#include <optional>

class QScreen;
class QWindow;
class QuickBarPanel;
class QuickBarView;
class QuickBarViewModel;

class QuickBarController : public QObject, public PreviewPanelDataSource {
    Q_OBJECT
public:
    explicit QuickBarController(QuickBarViewModel& model, QObject* parent = nullptr);
    ~QuickBarController() override;

    QuickBarPanel* panel() const { return panel_; }
    QuickBarView* view() const { return view_; }
    bool isPanelVisible() const;

    void show();
    void positionPanel();
    void installKeyMonitor();
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }
    void orderOut();
    void toggleQuickLook();
    void hideUnlessPreviewing();
    // Raises the panel and asks for the focus.
    void focusPanel();
    const QList<QUrl>& previewURLs() const { return previewURLs_; }

    // Where the panel's top left goes on a screen with that available area.
    static QPoint panelOrigin(const QRect& available, const QSize& size);
    // The screen under `point`, else the primary; none without screens.
    static QScreen* screenAt(const QPoint& point);

    // Whether the key filter takes this key: the action it runs, if any.
    enum class PanelShortcut { quickLook, expand, toggleActions };
    static std::optional<PanelShortcut> shortcutFor(int key, Qt::KeyboardModifiers modifiers);

    int numberOfPreviewItems(PreviewPanel& panel) override;
    QUrl previewItemAt(PreviewPanel& panel, int index) override;

private:
    class KeyFilter;
    friend class KeyFilter;
    class ExposeWatcher;
    bool filterKey(QObject* receiver, QEvent* event);
    bool isPreviewing() const;
    void takeKeys();
    void panelExposed();
    void focusWindowChanged(QWindow* window);

    QuickBarViewModel& model_;
    QuickBarPanel* panel_ = nullptr;
    QuickBarView* view_ = nullptr;
    std::unique_ptr<KeyFilter> keyMonitor_;
    QList<QUrl> previewURLs_;
    bool previewWatched_ = false;
    std::unique_ptr<ExposeWatcher> exposeWatcher_;
    bool awaitsFocus_ = false;
    bool retriedAfterOtherWindow_ = false;
};
