#pragma once
// The content of every explorer window: the view of the window's layout
// (the explorer layout, the two-panel commander or the text-mode DOS
// screen), chosen from the shared preferences. A change of look throws the
// whole content away and builds it again from scratch, so every view of the
// window picks up the new palette, fonts and drawn icons; a change of layout,
// and the desktop turning dark or light under a modern look, swap the content
// the same way. The swap happens on a later turn of the event loop, since
// the change may come from a menu of the content itself; several changes in
// one turn swap once.
//
// What each layout shows is made by the content makers, which the floors
// above replace (the two-panel layout installs its own); the explorer layout
// shows the explorer view, the others a placeholder until a maker is set.

#include <QPointer>
#include <QWidget>

#include <functional>

class RuduzovaModel;
class RuduzovaPreferences;
class QVBoxLayout;
enum class RuduzovaLayout;

class ThemedRuduzovaView : public QWidget {
    Q_OBJECT
public:
    using ContentMaker = std::function<QWidget*(RuduzovaModel* model, QWidget* parent)>;
    struct ContentMakers {
        ContentMaker explorer;
        ContentMaker commander;
        ContentMaker dos;
    };
    // The makers every new content is built with.
    static ContentMakers& contentMakers();

    ThemedRuduzovaView(RuduzovaPreferences& preferences, RuduzovaModel* model, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // How many times the content was built (tests).
    int buildCount() const { return buildCount_; }

private:
    void rebuild();
    void rebuildLater();

    RuduzovaPreferences& preferences_;
    QPointer<RuduzovaModel> model_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    int buildCount_ = 0;
    bool rebuildPending_ = false;
};
