#pragma once
// An undo manager: named steps on an undo and a redo stack, each at most
// `levels` deep (the oldest step goes first). A step registered while a step
// is being undone becomes a redo step, one registered while redoing becomes
// an undo step, and one registered at any other time is a new change, which
// clears the redo stack. GUI thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class UndoHistory : public QObject {
    Q_OBJECT
public:
    explicit UndoHistory(int levels, QObject* parent = nullptr);

    void registerUndo(const QString& actionName, std::function<void()> step);

    bool canUndo() const { return !undoSteps_.isEmpty(); }
    bool canRedo() const { return !redoSteps_.isEmpty(); }
    // The names the Undo and Redo commands show; empty when there is none.
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Each runs the top step (nothing when there is none).
    void undo();
    void redo();
    void removeAllSteps();

Q_SIGNALS:
    void changed(); // a step was registered, undone or redone

private:
    struct Step {
        QString actionName;
        std::function<void()> run;
    };
    void push(QList<Step>& steps, Step step);

    const int levels_;
    QList<Step> undoSteps_; // oldest first
    QList<Step> redoSteps_;
    bool undoing_ = false;
    bool redoing_ = false;
};
