#pragma once
// The terminal view with a paste check: every paste (keys, middle click,
// drops) asks allowsPaste first; without one every paste goes in.

#include "app/platform/TerminalView.h"

#include <functional>

class GuardedTerminalView : public TerminalView {
    Q_OBJECT
public:
    explicit GuardedTerminalView(QWidget* parent = nullptr);

    std::function<bool(const QString& text)> allowsPaste;

protected:
    bool allowsPasteOf(const QString& text) override;
};
