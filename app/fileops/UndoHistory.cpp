/*
 * Routes each registered step by the undoing and redoing flags, so a step that registers its own
 * reverse while it runs moves between the stacks.
 */
#include "UndoHistory.h"

#include <utility>

UndoHistory::UndoHistory(int levels, QObject* parent)
    : QObject(parent), levels_(levels)
{
}

void UndoHistory::push(QList<Step>& steps, Step step)
{
    steps.append(std::move(step));
    // With 3 levels, a fourth step makes this remove 1 from the front.
    if (steps.size() > levels_)
        steps.remove(0, steps.size() - levels_);
}

void UndoHistory::registerUndo(const QString& actionName, std::function<void()> step)
{
    if (undoing_) {
        push(redoSteps_, {actionName, std::move(step)});
    } else {
        push(undoSteps_, {actionName, std::move(step)});
        if (!redoing_)
            redoSteps_.clear();
    }
    Q_EMIT changed();
}

QString UndoHistory::undoActionName() const
{
    return undoSteps_.isEmpty() ? QString() : undoSteps_.last().actionName;
}

QString UndoHistory::redoActionName() const
{
    return redoSteps_.isEmpty() ? QString() : redoSteps_.last().actionName;
}

void UndoHistory::undo()
{
    if (undoSteps_.isEmpty() || undoing_ || redoing_)
        return;
    // Taken off before it runs, so what it registers lands on the other stack and clearing the
    // stacks leaves the running copy intact.
    const Step step = undoSteps_.takeLast();
    undoing_ = true;
    step.run();
    undoing_ = false;
    Q_EMIT changed();
}

void UndoHistory::redo()
{
    if (redoSteps_.isEmpty() || undoing_ || redoing_)
        return;
    const Step step = redoSteps_.takeLast();
    redoing_ = true;
    step.run();
    redoing_ = false;
    Q_EMIT changed();
}

void UndoHistory::removeAllSteps()
{
    undoSteps_.clear();
    redoSteps_.clear();
    Q_EMIT changed();
}
