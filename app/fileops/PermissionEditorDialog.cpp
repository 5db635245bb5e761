/*
 * Builds the permission editor's widgets and keeps them in step with editor_, which holds the
 * state being edited. An edit goes from a widget's signal into a setter of editor_, and refresh()
 * then reads the results back into the widgets. The signals for the bit boxes and text fields are
 * ones that answer to the user alone, so writing to those widgets from code does not start another
 * round. The group picker, the folder options and the warning are made just when the request calls
 * for them. Apply and Cancel are passed to editor_; nothing here closes the window.
 */
#include "PermissionEditorDialog.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/remote/PermissionMode.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Changes only the size, to 9.25 points (11 * 0.75 + 1), and on request the weight; the family
// stays that of the label.
QLabel* permSmallLabel(const QString& text, QWidget* parent, bool semibold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(11 * 0.75 + 1);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QFont permMonospaced()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

} // namespace

// The parameter is moved into editor_ first, so everything below must read editor_; `editor` no
// longer holds the request. The widgets get this window or one of its children as parent, so Qt
// deletes them with it.
PermissionEditorDialog::PermissionEditorDialog(PermissionEditorView editor, QWidget* parent)
    : QWidget(parent)
    , editor_(std::move(editor))
{
    setObjectName(u"permissionEditor"_s);
    const PermissionRequest& request = editor_.request();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* heading = new QLabel(localizedFormat(u"Permissions of %@"_s, {request.subject}), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto* ownerLine
        = permSmallLabel(localizedFormat(u"Owner: %@    Group: %@"_s, {request.owner, request.group}), this);
    ownerLine->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(ownerLine);

    // The grid: the Owner, Group and Others rows of Read, Write, Execute,
    // then the three special bits with their own labels.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 110);
    for (int c = 1; c <= 3; ++c)
        grid->setColumnMinimumWidth(c, 70);
    grid->setColumnStretch(4, 1);
    const QString columns[] = {u"Read"_s, u"Write"_s, u"Execute"_s};
    for (int c = 0; c < 3; ++c) {
        auto* label = permSmallLabel(Localizer::lookup(columns[c]), this, true);
        label->setFixedWidth(70);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, c + 1);
    }
    const QString rows[] = {u"Owner"_s, u"Group"_s, u"Others"_s};
    // Runs on through the special bits below, so that bits_ and bitBoxes_ match by position: 0 to
    // 8 are the grid, row by row, and 9 to 11 are setuid, setgid and sticky.
    int index = 0;
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(Localizer::lookup(rows[r]), this), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            auto* box = new QCheckBox(this);
            // The box has no text of its own, so a screen reader needs the row and column names,
            // such as "Owner Read".
            box->setAccessibleName(Localizer::lookup(rows[r]) + u' ' + Localizer::lookup(columns[c]));
            grid->addWidget(box, r + 1, c + 1, Qt::AlignCenter);
            // Shifts the owner's read bit right by one place per box. Owner Read is 0400 >> 0 =
            // 0400, Group Execute is 0400 >> 5 = 0010 and Others Execute is 0400 >> 8 = 0001.
            bits_[size_t(index)] = 0400 >> (r * 3 + c);
            bitBoxes_[size_t(index++)] = box;
        }
    }
    column->addLayout(grid);
    auto* special = new QHBoxLayout();
    special->setSpacing(12);
    auto* specialLabel = permSmallLabel(Localizer::lookup(u"Special"_s), this);
    specialLabel->setFixedWidth(110);
    special->addWidget(specialLabel);
    // These names are shown as they are, without a lookup, unlike the other labels.
    const std::pair<const char16_t*, int> specials[] = {{u"setuid", 04000}, {u"setgid", 02000}, {u"sticky", 01000}};
    for (const auto& [name, bit] : specials) {
        auto* box = new QCheckBox(QString::fromUtf16(name), this);
        special->addWidget(box);
        bits_[size_t(index)] = bit;
        bitBoxes_[size_t(index++)] = box;
    }
    special->addStretch();
    column->addLayout(special);
    // Uses clicked and not toggled: refresh() calls setChecked(), which sends toggled whenever a
    // box changes, and each of those would come back here as if the user had made it.
    for (size_t i = 0; i < bitBoxes_.size(); ++i)
        connect(bitBoxes_[i], &QCheckBox::clicked, this, [this, i](bool on) {
            editor_.setBit(bits_[i], on);
            // The numeric field is rewritten here and not in refresh(), because refresh() also
            // runs at each keystroke in that field and would replace the text while it is being
            // typed.
            octalField_->setText(editor_.octalText());
            refresh();
        });

    auto* numeric = new QHBoxLayout();
    numeric->setSpacing(8);
    auto* numericLabel = new QLabel(Localizer::lookup(u"Numeric value"_s), this);
    numericLabel->setFixedWidth(110);
    numeric->addWidget(numericLabel);
    octalField_ = new QLineEdit(editor_.octalText(), this);
    octalField_->setObjectName(u"octalField"_s);
    octalField_->setPlaceholderText(u"755"_s);
    octalField_->setFont(permMonospaced());
    octalField_->setFixedWidth(64);
    numeric->addWidget(octalField_);
    symbolicLabel_ = new QLabel(this);
    symbolicLabel_->setObjectName(u"symbolicText"_s);
    symbolicLabel_->setFont(permMonospaced());
    symbolicLabel_->setForegroundRole(QPalette::PlaceholderText);
    numeric->addWidget(symbolicLabel_);
    numeric->addStretch();
    column->addLayout(numeric);
    // textEdited is not sent for setText(), so the text written after a click on a box is not
    // taken for typed input. Unfinished text is passed on too; whether it can be applied is for
    // editor_ to say.
    connect(octalField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editor_.setOctalText(text);
        refresh();
    });

    auto* groupRow = new QHBoxLayout();
    groupRow->setSpacing(8);
    auto* groupLabel = new QLabel(Localizer::lookup(u"Group"_s), this);
    groupLabel->setFixedWidth(110);
    groupRow->addWidget(groupLabel);
    // Without known groups there is no picker and the text field below is the one way to name a
    // group.
    if (!request.groups.isEmpty()) {
        groupPicker_ = new QComboBox(this);
        groupPicker_->setObjectName(u"groupPicker"_s);
        groupPicker_->setFixedWidth(170);
        // The first row stands for no change and carries no value; the rows after it carry the
        // group's value beside the title shown.
        groupPicker_->addItem(localizedFormat(u"Keep “%@”"_s, {request.group}));
        for (const GroupChoice& choice : request.groups)
            groupPicker_->addItem(choice.title, choice.value);
        groupRow->addWidget(groupPicker_);
        // Connected after the rows are added: the first addItem() moves the index from -1 to 0 and
        // would call refresh() before the hint label and the Apply button exist.
        connect(groupPicker_, &QComboBox::currentIndexChanged, this, [this](int i) {
            // Row 0 and -1, no selection, both mean that no group is picked. Other rows pass on
            // their stored value, which may differ from the title.
            editor_.setPickedGroup(i <= 0 ? std::nullopt : std::optional(groupPicker_->itemData(i).toString()));
            refresh();
        });
    }
    groupField_ = new QLineEdit(this);
    groupField_->setObjectName(u"groupField"_s);
    groupField_->setFixedWidth(110);
    // The request changes just the placeholder here; the field itself takes any text.
    groupField_->setPlaceholderText(
        Localizer::lookup(request.groupMustBeNumber ? u"Group ID"_s : u"Other group"_s));
    groupRow->addWidget(groupField_);
    groupRow->addStretch();
    column->addLayout(groupRow);
    connect(groupField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editor_.setTypedGroup(text);
        refresh();
    });

    // Starts empty; refresh() shows it while editor_ has a hint about the group and hides it
    // otherwise.
    hintLabel_ = permSmallLabel(QString(), this);
    hintLabel_->setStyleSheet(u"color: red"_s);
    column->addWidget(hintLabel_);

    if (request.hasFolders) {
        auto* inside = new QCheckBox(Localizer::lookup(u"Also apply inside the folders"_s), this);
        inside->setObjectName(u"applyInside"_s);
        column->addWidget(inside);
        // Holds the radio buttons in one widget, so that refresh() can show or hide them together.
        // The left margin of 20 sets them in below the check box.
        recursionBox_ = new QWidget(this);
        auto* radios = new QVBoxLayout(recursionBox_);
        radios->setContentsMargins(20, 0, 0, 0);
        auto* choices = new QButtonGroup(recursionBox_);
        for (const PermissionRecursion recursion : permissionRecursionNames.values()) {
            auto* radio = new QRadioButton(Localizer::lookup(permissionRecursionLabel(recursion)), recursionBox_);
            // Set before the connection below, so showing the present choice does not write it
            // back to editor_.
            radio->setChecked(recursion == editor_.recursion());
            choices->addButton(radio);
            radios->addWidget(radio);
            // Changing the choice sends toggled from two buttons, the one going off and the one
            // going on; just the latter holds the new value.
            connect(radio, &QRadioButton::toggled, this, [this, recursion](bool on) {
                if (on)
                    editor_.setRecursion(recursion);
            });
        }
        column->addWidget(recursionBox_);
        connect(inside, &QCheckBox::toggled, this, [this](bool on) {
            editor_.setRecursive(on);
            refresh();
        });
    }

    if (request.warning) {
        auto* warning = new QHBoxLayout();
        warning->setSpacing(6);
        auto* lock = new QLabel(this);
        lock->setObjectName(u"warningLock"_s);
        // The standard warning icon is the fallback for icon themes that lack this name.
        lock->setPixmap(QIcon::fromTheme(u"changes-prevent"_s, style()->standardIcon(QStyle::SP_MessageBoxWarning))
                            .pixmap(16, 16));
        warning->addWidget(lock, 0, Qt::AlignTop);
        auto* text = permSmallLabel(*request.warning, this);
        text->setObjectName(u"warningText"_s);
        text->setWordWrap(true);
        // Takes the spare width, so the text wraps as late as possible; the top alignment keeps
        // the lock beside its first line.
        warning->addWidget(text, 1, Qt::AlignTop);
        column->addLayout(warning);
    }

    column->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(Localizer::lookup(u"Cancel"_s), this);
    // Return applies even while Cancel has the focus; Escape cancels.
    cancel->setAutoDefault(false);
    applyButton_ = new QPushButton(Localizer::lookup(u"Apply"_s), this);
    applyButton_->setObjectName(u"applyButton"_s);
    applyButton_->setDefault(true);
    applyButton_->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { editor_.cancel(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (editor_.canApply())
            editor_.apply();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { editor_.cancel(); });
    // A plain QWidget does not press its default button on Return as QDialog does, so both the
    // main key and the keypad's Enter get a shortcut that works wherever the focus is in the
    // window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WindowShortcut);
        // A shortcut fires even while the Apply button is disabled, so the condition has to be
        // tested again here.
        connect(enter, &QShortcut::activated, this, [this] {
            if (editor_.canApply())
                editor_.apply();
        });
    }
    // Gives the boxes, the symbolic text and the Apply button their first state. It must stay
    // last, as refresh() uses widgets made throughout the constructor.
    refresh();
}

// Copies the state of editor_ into the widgets and is to be called after each change to it. The
// numeric field is left out, so a caller that changes the mode by other means than typing must set
// its text too.
void PermissionEditorDialog::refresh()
{
    // A box is checked when its bit is in the mode: with 0644, Owner Read (0400) is checked and
    // Owner Execute (0100) is not.
    for (size_t i = 0; i < bitBoxes_.size(); ++i)
        bitBoxes_[i]->setChecked((editor_.mode() & bits_[i]) != 0);
    symbolicLabel_->setText(editor_.symbolicText());
    const auto hint = editor_.groupHint();
    hintLabel_->setVisible(hint.has_value());
    hintLabel_->setText(hint.value_or(QString()));
    // The box exists only if the selection has folders.
    if (recursionBox_)
        recursionBox_->setVisible(editor_.recursive());
    applyButton_->setEnabled(editor_.canApply());
}
