#pragma once
// Draws a PermissionEditorView: the heading and owner line, the check-box
// grid with its Special row, the octal field beside the symbolic text, the
// group picker and free field, the folder choices, the warning with its lock,
// and Cancel (Escape) and Apply (Return). Main thread only.

#include "PermissionEditorView.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class PermissionEditorDialog : public QWidget {
    Q_OBJECT
public:
    explicit PermissionEditorDialog(PermissionEditorView editor, QWidget* parent = nullptr);

    const PermissionEditorView& editor() const { return editor_; }

private:
    void refresh();

    PermissionEditorView editor_;
    std::array<QCheckBox*, 12> bitBoxes_{};
    std::array<int, 12> bits_{};
    QLineEdit* octalField_ = nullptr;
    QLabel* symbolicLabel_ = nullptr;
    QComboBox* groupPicker_ = nullptr;
    QLineEdit* groupField_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QWidget* recursionBox_ = nullptr;
    QPushButton* applyButton_ = nullptr;
};
