#pragma once
// The header above one side of the text compare: whether the side has
// unsaved lines, the file's path (its end shown, the whole in the tooltip),
// the encoding and line ending, a button to choose another file and the
// side's Save button (enabled while the side differs from its saved lines
// or an edit is pending). Redraws from the model on every change.
// Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

class FileHeader : public QWidget {
    Q_OBJECT
public:
    FileHeader(TextCompareModel* model, TextCompareModel::Side side, QWidget* parent = nullptr);

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elidePath();

    QPointer<TextCompareModel> model_;
    TextCompareModel::Side side_;
    QLabel* state_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* format_ = nullptr;
    QToolButton* choose_ = nullptr;
    QToolButton* save_ = nullptr;
    QString fullPath_;
};
