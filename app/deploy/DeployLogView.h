#pragma once
// The sheet with the whole log of a recipe's last deploy, as the deploy
// service keeps it in memory, redrawn while it changes; "Nothing has run
// yet." for a recipe without a run. "Close" (Escape) calls onClose. Main
// thread only.

#include "Deploys.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QPushButton;

class DeployLogView final : public QDialog {
    Q_OBJECT
public:
    DeployLogView(Deploys& model, const DeployRecipe& recipe, std::function<void()> onClose, QWidget* parent = nullptr);

    QPlainTextEdit* text() const { return text_; }
    QPushButton* closeButton() const { return close_; }

    void reject() override;

private:
    void refresh();

    QPointer<Deploys> model_;
    DeployRecipe recipe_;
    std::function<void()> onClose_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* close_ = nullptr;
};
