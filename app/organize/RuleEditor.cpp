/*
 * Builds the form for one rule from top to bottom and keeps a working copy, rule_, in step with
 * it. A control's handler writes its value into rule_ and then calls update(), which asks the rule
 * for its first problem and sets the footer from the answer. Adding or removing a condition
 * changes rule_.conditions first, and rebuildConditions() then makes the lines anew from that
 * list. showAction() likewise derives the action picker and the visible page from rule_.action.
 * The constructor calls these three last, because update() needs the footer's label and buttons to
 * exist.
 */
#include "RuleEditor.h"

#include "ConditionFieldTitle.h"
#include "ConditionRow.h"
#include "FolderRow.h"
#include "OrganizeRules.h"
#include "OrganizeTone.h"
#include "RenameRuleFields.h"
#include "RulePreview.h"

#include "app/localization/Localization.h"
#include "app/looks/FixedWidthColumn.h"
#include "app/looks/SymbolImage.h"
#include "app/schedule/ScheduleFields.h"
#include "core/filemodel/FinderTags.h"
#include "core/localization/TextFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

using RuleAction = OrganizeRule::Action;

// The action picker's order.
constexpr std::array<RuleAction, 5> ruleEditorActions{RuleAction::move, RuleAction::copy, RuleAction::rename,
                                                      RuleAction::tag, RuleAction::trash};

QString ruleEditorActionTitle(RuleAction action)
{
    // There is no default case, so a compiler can warn when an action is added without a title.
    switch (action) {
    case RuleAction::move:
        return localized(u"Move to"_s);
    case RuleAction::copy:
        return localized(u"Copy to"_s);
    case RuleAction::rename:
        return localized(u"Rename"_s);
    case RuleAction::tag:
        return localized(u"Change Tags"_s);
    case RuleAction::trash:
        return localized(u"Move to Trash"_s);
    }
    return {};
}

// Only spaces and tabs count as blank, and an empty name is blank because the loop never runs. A
// single other character makes it a name, even a no-break space: two spaces give true, a space and
// "a" give false.
bool ruleEditorNameIsBlank(const QString& name)
{
    for (const QChar c : name)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

QLabel* ruleEditorSecondary(const QString& text, int size, QWidget* parent)
{
    auto* label =
        OrganizeTone::label(text, systemFont(size), OrganizeTone::color(PaletteColor::Role::secondaryLabel), parent);
    label->setWordWrap(true);
    return label;
}

// The scrolling area of the condition lines: as tall as its lines up to its
// limit, then they scroll inside it. Its height follows the lines as they
// come, go and are laid out, so it is never measured before they show.
class ConditionsArea final : public QScrollArea {
public:
    ConditionsArea(int limit, QWidget* list, QWidget* parent)
        : QScrollArea(parent)
        , limit_(limit)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Fixed makes the height from sizeHint() binding, so the dialog's layout neither stretches
        // nor squeezes the area.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Hands ownership of the list to the scroll area.
        setWidget(list);
        list->installEventFilter(this);
    }

    QSize sizeHint() const override
    {
        const int lines = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(lines + 2 * frameWidth(), limit_)};
    }
    // Not the scroll bar's own minimum: one short line takes no more room.
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), sizeHint().height()}; }

    // Scrolls the line into view once it is laid out, and again as the
    // lines and the area settle, until it shows in full.
    void reveal(QWidget* line)
    {
        // Stays set if the first try comes too early; the event handlers below then try again.
        revealed_ = line;
        revealNow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A layout request means lines came, went or changed height. The area's own hint depends
        // on them, so the dialog's layout has to ask for it again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The base class goes first: it brings the scroll bars' range up to date when the list is
        // resized, and scrolling to a line before that could stop short of it.
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            revealNow();
        return handled;
    }

    void resizeEvent(QResizeEvent* event) override
    {
        // A change of the area's own height can also cut off the awaited line, so the reveal is
        // tried again here.
        QScrollArea::resizeEvent(event);
        revealNow();
    }

private:
    void revealNow()
    {
        // Nothing is awaited, or the awaited line has been deleted, which empties the QPointer.
        if (!revealed_ || !widget())
            return;
        ensureWidgetVisible(revealed_, 0, 0);
        // The line's rectangle in viewport coordinates, taken after scrolling, so it can be
        // compared with what shows.
        const QRect line(revealed_->mapTo(viewport(), QPoint(0, 0)), revealed_->size());
        // The request ends only when the line is visible and wholly inside the viewport. Ending it
        // matters: a request left open would pull the list back to this line at each later resize,
        // against the user's own scrolling.
        if (revealed_->isVisible() && viewport()->rect().contains(line))
            revealed_.clear();
    }

    const int limit_;
    // A guarded pointer, because rebuildConditions() may delete the line while it is still
    // awaited.
    QPointer<QWidget> revealed_;
};

} // namespace

RuleCondition RuleEditor::newCondition(RuleCondition::Field field)
{
    return ConditionRow::newCondition(field);
}

QString RuleEditor::problemMessage(const RuleProblem& problem)
{
    // Only invalidCondition uses the problem's field, to name the condition at fault; the other
    // kinds have a fixed sentence.
    switch (problem.kind) {
    case RuleProblem::Kind::invalidCondition:
        return localizedFormat(u"Complete the condition “%@”."_s, {ConditionFieldTitle::title(problem.field)});
    case RuleProblem::Kind::noSource:
        return localized(u"Choose a folder to watch."_s);
    case RuleProblem::Kind::noDestination:
        return localized(u"Choose a destination."_s);
    case RuleProblem::Kind::destinationIsSource:
        return localized(u"Choose a destination different from the watched folder."_s);
    case RuleProblem::Kind::noRename:
        return localized(u"Say how to rename the files."_s);
    case RuleProblem::Kind::noTags:
        return localized(u"Enter tags to add or remove."_s);
    }
    return {};
}

// The order typed is kept and repeats are not removed here. In "Work,,Red" the split already skips
// the empty middle piece; a piece of spaces gets as far as cleanName(), which decides whether a
// name is left.
QStringList RuleEditor::parseTags(const QString& text)
{
    QStringList tags;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts))
        if (const std::optional<QString> name = FinderTags::cleanName(piece))
            tags.append(*name);
    return tags;
}

// The rule is copied, but the model is held by reference and must outlive the editor. Either
// callback may be empty: Save then does nothing, and Cancel closes the dialog in the usual way.
RuleEditor::RuleEditor(const OrganizeRule& rule, OrganizeRules& model, std::function<void(const OrganizeRule&)> onSave,
                       std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), rule_(rule), model_(model), onSave_(std::move(onSave)), onCancel_(std::move(onCancel))
{
    setWindowTitle(localized(u"Rule"_s));
    QVBoxLayout* layout = fixedWidthColumn(this, 560);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    layout->addWidget(OrganizeTone::label(localized(u"Rule"_s), systemFont(13, QFont::Bold), {}, this));

    name_ = new QLineEdit(rule_.name, this);
    name_->setObjectName(u"name"_s);
    name_->setPlaceholderText(localized(u"Name"_s));
    layout->addWidget(name_);
    // textEdited reports typing only, not setText(), so filling a field from code does not write
    // back into the rule.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        rule_.name = text;
        update();
    });

    source_ = new FolderRow(localized(u"Folder to watch"_s), rule_.sourcePath, [this](const QString& path) {
        rule_.sourcePath = path;
        update();
    }, this);
    source_->setObjectName(u"source"_s);
    layout->addWidget(source_);

    auto* heading = new QWidget(this);
    heading->setFont(systemFont(12));
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->addWidget(new QLabel(localized(u"Files that match"_s), heading));
    match_ = new QComboBox(heading);
    match_->setObjectName(u"match"_s);
    match_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry carries its enum value as data. Selecting and reading go through that value, so
    // the entries can be reordered without changing what is stored.
    match_->addItem(localized(u"all of"_s), int(OrganizeRule::MatchMode::all));
    match_->addItem(localized(u"any of"_s), int(OrganizeRule::MatchMode::any));
    match_->setCurrentIndex(match_->findData(int(rule_.match)));
    headingRow->addWidget(match_);
    headingRow->addWidget(new QLabel(localized(u"these conditions"_s), heading));
    headingRow->addStretch(1);
    addCondition_ = new QToolButton(heading);
    addCondition_->setObjectName(u"addCondition"_s);
    addCondition_->setText(localized(u"Add Condition"_s));
    addCondition_->setPopupMode(QToolButton::InstantPopup);
    auto* fields = new QMenu(addCondition_);
    // The field is captured by value, since the loop variable is gone by the time an action is
    // triggered.
    for (RuleCondition::Field field : RuleCondition::allFields)
        connect(fields->addAction(ConditionFieldTitle::title(field)), &QAction::triggered, this,
                [this, field] { addCondition(field); });
    addCondition_->setMenu(fields);
    headingRow->addWidget(addCondition_);
    layout->addWidget(heading);
    // activated comes from the user's choice only, not from setCurrentIndex().
    connect(match_, &QComboBox::activated, this, [this](int index) {
        rule_.match = OrganizeRule::MatchMode(match_->itemData(index).toInt());
        update();
    });

    conditionsList_ = new QWidget;
    conditionsLayout_ = new QVBoxLayout(conditionsList_);
    conditionsLayout_->setContentsMargins(0, 0, 0, 0);
    conditionsLayout_->setSpacing(6);
    // Must be a ConditionsArea although the member is a plain QScrollArea: the class is local to
    // this source, and addCondition() casts the pointer back to call reveal().
    conditionsArea_ = new ConditionsArea(conditionsHeight, conditionsList_, this);
    conditionsArea_->setObjectName(u"conditions"_s);
    layout->addWidget(conditionsArea_);
    noConditions_ = ruleEditorSecondary(localized(u"No conditions: every file in the folder matches."_s), 11, this);
    noConditions_->setObjectName(u"noConditions"_s);
    layout->addWidget(noConditions_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(new QLabel(localized(u"Action"_s), this));
    action_ = new QComboBox(this);
    action_->setObjectName(u"action"_s);
    for (RuleAction action : ruleEditorActions)
        action_->addItem(ruleEditorActionTitle(action), int(action));
    actionRow->addWidget(action_, 1);
    layout->addLayout(actionRow);

    // The order in which pages are added is fixed by the numbers in showAction(): 0 for move and
    // copy, 1 for rename, 2 for tags, 3 for the Trash. A page put in between shifts the ones after
    // it.
    actionPages_ = new QStackedWidget(this);
    auto* transfer = new QWidget(actionPages_);
    auto* transferRows = new QVBoxLayout(transfer);
    transferRows->setContentsMargins(0, 0, 0, 0);
    destination_ = new FolderRow(localized(u"Destination"_s), rule_.destinationPath, [this](const QString& path) {
        rule_.destinationPath = path;
        update();
    }, transfer);
    destination_->setObjectName(u"destination"_s);
    transferRows->addWidget(destination_);
    auto* putInto = new QHBoxLayout;
    putInto->addWidget(new QLabel(localized(u"Put into"_s), transfer));
    subfolders_ = new QComboBox(transfer);
    subfolders_->setObjectName(u"subfolders"_s);
    subfolders_->addItem(localized(u"the destination itself"_s), int(OrganizeRule::SubfolderScheme::none));
    subfolders_->addItem(localized(u"a folder per year and month"_s), int(OrganizeRule::SubfolderScheme::yearMonth));
    subfolders_->addItem(localized(u"a folder per kind (Images, Documents …)"_s),
                         int(OrganizeRule::SubfolderScheme::kindGroup));
    subfolders_->setCurrentIndex(subfolders_->findData(int(rule_.subfolders)));
    putInto->addWidget(subfolders_, 1);
    transferRows->addLayout(putInto);
    actionPages_->addWidget(transfer);
    connect(subfolders_, &QComboBox::activated, this, [this](int index) {
        rule_.subfolders = OrganizeRule::SubfolderScheme(subfolders_->itemData(index).toInt());
        update();
    });

    // A rule without a rename rule shows the fields of an empty Affix. That default goes to the
    // fields alone; rule_.renameRule is written by the callback.
    rename_ = new RenameRuleFields(rule_.renameRule.value_or(RenameRule{RenameRule::Affix{}}),
                                   [this](const RenameRule& renameRule) {
                                       rule_.renameRule = renameRule;
                                       update();
                                   },
                                   actionPages_);
    actionPages_->addWidget(rename_);

    auto* tags = new QWidget(actionPages_);
    auto* tagRow = new QHBoxLayout(tags);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagsToAdd_ = new QLineEdit(rule_.tagsToAdd.join(u", "_s), tags);
    tagsToAdd_->setObjectName(u"tagsToAdd"_s);
    tagsToAdd_->setPlaceholderText(localized(u"Add tags, e.g. Work, Red"_s));
    tagsToRemove_ = new QLineEdit(rule_.tagsToRemove.join(u", "_s), tags);
    tagsToRemove_->setObjectName(u"tagsToRemove"_s);
    tagsToRemove_->setPlaceholderText(localized(u"Remove tags"_s));
    tagRow->addWidget(tagsToAdd_);
    tagRow->addWidget(tagsToRemove_);
    actionPages_->addWidget(tags);
    // The list pointers lead to members of rule_, which live as long as the editor, and the editor
    // is also the context object that ends these connections.
    const auto bindTags = [this](QLineEdit* field, QStringList* list) {
        connect(field, &QLineEdit::textEdited, this, [this, list](const QString& text) {
            *list = parseTags(text);
            update();
        });
        // The field is tidied only when editing ends, by Return or loss of focus: "Work,,Red" then
        // reads "Work, Red". Doing it on each keystroke would turn "Work," back into "Work" and
        // make a second tag impossible to type.
        connect(field, &QLineEdit::editingFinished, this, [field, list] { field->setText(list->join(u", "_s)); });
    };
    bindTags(tagsToAdd_, &rule_.tagsToAdd);
    bindTags(tagsToRemove_, &rule_.tagsToRemove);

    actionPages_->addWidget(ruleEditorSecondary(localized(u"Files go to the Trash, where they can be put back."_s), 11,
                                                actionPages_));
    layout->addWidget(actionPages_);
    connect(action_, &QComboBox::activated, this, [this](int index) {
        rule_.action = RuleAction(action_->itemData(index).toInt());
        rule_.unknownAction.reset(); // a chosen action replaces a word this version does not know
        showAction();
        update();
    });

    automatic_ = new QCheckBox(localized(u"Run automatically when files arrive"_s), this);
    automatic_->setObjectName(u"automatic"_s);
    // Set before the connection is made. Unlike activated, toggled also fires on changes from
    // code, and its handler calls update(), whose footer widgets do not exist yet at this point.
    automatic_->setChecked(rule_.runsAutomatically);
    layout->addWidget(automatic_);
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        rule_.runsAutomatically = on;
        update();
    });

    // The fields read the schedule through a function, so they get the current value of
    // rule_.schedule at each call. An empty optional is stored like any other value.
    schedule_ = new ScheduleFields([this] { return rule_.schedule; },
                                   [this](const std::optional<Schedule>& schedule) {
                                       rule_.schedule = schedule;
                                       update();
                                   },
                                   this);
    layout->addWidget(schedule_);

    layout->addWidget(ruleEditorSecondary(
        localized(
            u"Files still downloading and files changed in the last few seconds are skipped. A large automatic run waits for you to check it."_s),
        10, this));

    auto* footer = new QHBoxLayout;
    problem_ = OrganizeTone::label(QString(), systemFont(11), OrganizeTone::color(PaletteColor::Role::orange), this);
    problem_->setObjectName(u"problem"_s);
    footer->addWidget(problem_);
    footer->addStretch(1);
    previewButton_ = new QPushButton(localized(u"Preview…"_s), this);
    // Dialog buttons are auto-default by nature, and a focused one would take Return away from
    // Save. Preview and Cancel therefore opt out.
    previewButton_->setAutoDefault(false);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(localized(u"Save"_s), this);
    save_->setDefault(true);
    footer->addWidget(previewButton_);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    layout->addLayout(footer);
    connect(previewButton_, &QPushButton::clicked, this, &RuleEditor::showPreview);
    connect(cancel_, &QPushButton::clicked, this, &RuleEditor::reject);
    // Handing over the rule does not close the dialog; that is left to the callback.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save_->isEnabled() && onSave_)
            onSave_(rule_);
    });

    rebuildConditions();
    showAction();
    update();
}

// Reads the lines back from the layout, so they come in the order of rule_.conditions. Lines
// waiting to be deleted are not among them, because rebuildConditions() takes them out of the
// layout first.
QList<ConditionRow*> RuleEditor::conditionRows() const
{
    QList<ConditionRow*> rows;
    for (int i = 0; i < conditionsLayout_->count(); ++i)
        if (auto* row = qobject_cast<ConditionRow*>(conditionsLayout_->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

void RuleEditor::addCondition(RuleCondition::Field field)
{
    rule_.conditions.append(newCondition(field));
    rebuildConditions();
    // The new line is the last: below the fold once the lines scroll.
    if (const QList<ConditionRow*> rows = conditionRows(); !rows.isEmpty())
        static_cast<ConditionsArea*>(conditionsArea_)->reveal(rows.last());
    update();
}

// An id that matches nothing removes nothing, though the lines are still rebuilt. The id may be a
// reference into the removed line's own callback, which stays valid because that line is deleted
// later, not here.
void RuleEditor::removeCondition(const QUuid& id)
{
    rule_.conditions.removeIf([&id](const RuleCondition& condition) { return condition.id == id; });
    rebuildConditions();
    update();
}

// Replaces all lines, not just the changed one. Nothing typed is lost, since edits are already in
// rule_.conditions, but keyboard focus inside a line is. So it runs when conditions are added or
// removed, and not on an edit, where it would take away the field being typed in.
void RuleEditor::rebuildConditions()
{
    // conditionRows() returns a separate list, so taking lines out of the layout does not disturb
    // the loop.
    for (ConditionRow* row : conditionRows()) {
        conditionsLayout_->removeWidget(row);
        // Until its deletion the line is still a child of the list and would be painted over the
        // new ones.
        row->hide();
        // Later: the row's own remove button may be what is running now.
        row->deleteLater();
    }
    for (const RuleCondition& condition : rule_.conditions) {
        // The callbacks find their condition by id, not by position or address, which shift as the
        // list changes.
        const QUuid id = condition.id;
        auto* row = new ConditionRow(
            condition,
            [this, id](const RuleCondition& changed) {
                // If the condition has been removed meanwhile, no id matches and the late change
                // is dropped.
                for (RuleCondition& stored : rule_.conditions)
                    if (stored.id == id)
                        stored = changed;
                update();
            },
            [this, id] { removeCondition(id); }, conditionsList_);
        conditionsLayout_->addWidget(row);
    }
    const bool any = !rule_.conditions.isEmpty();
    // Either the area or the sentence about having no conditions shows, not both.
    conditionsArea_->setVisible(any);
    noConditions_->setVisible(!any);
    conditionsArea_->updateGeometry();
}

void RuleEditor::showAction()
{
    // Looked up by value, as picker and pages are numbered differently: Trash is entry 4 but page
    // 3. Setting the index does not emit activated, so the handler that calls this is not entered
    // again.
    action_->setCurrentIndex(action_->findData(int(rule_.action)));
    switch (rule_.action) {
    case RuleAction::move:
    case RuleAction::copy:
        actionPages_->setCurrentIndex(0);
        break;
    case RuleAction::rename:
        actionPages_->setCurrentIndex(1);
        break;
    case RuleAction::tag:
        actionPages_->setCurrentIndex(2);
        break;
    case RuleAction::trash:
        actionPages_->setCurrentIndex(3);
        break;
    }
    // The section is as tall as the page shown, not the tallest page.
    for (int i = 0; i < actionPages_->count(); ++i)
        actionPages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == actionPages_->currentIndex()
                                                                          ? QSizePolicy::Maximum
                                                                          : QSizePolicy::Ignored);
    // The stack's size hint counts a page with an Ignored height as zero, so the stack can shrink
    // to the current page.
    actionPages_->adjustSize();
}

// Hides QWidget::update(), so a plain update() in this class refreshes the footer and does not
// request a repaint.
void RuleEditor::update()
{
    const std::optional<RuleProblem> problem = rule_.problem();
    problem_->setText(problem ? problemMessage(*problem) : QString());
    problem_->setVisible(problem.has_value());
    previewButton_->setEnabled(!problem);
    // The name is checked apart from the rule's problems. If a blank name is all that is wrong,
    // Save is disabled without a message, while Preview still works.
    save_->setEnabled(!problem && !ruleEditorNameIsBlank(rule_.name));
}

void RuleEditor::showPreview()
{
    // Also checked here because the method is public and can be called without the button. A
    // second call while a preview is open does nothing.
    if (rule_.problem() || preview_)
        return;
    // The matches are computed once, for the rule as it is now. The empty function is the run
    // callback, and without it the preview offers no run button.
    preview_ = new RulePreview(rule_, model_.preview(rule_), model_, {}, [this] { closePreview(); }, this);
    preview_->setWindowModality(Qt::WindowModal);
    // Returns at once; the end of the preview is reported through closePreview().
    preview_->open();
}

void RuleEditor::closePreview()
{
    if (RulePreview* preview = preview_) {
        // Cleared first, so previewing() is false from here on and a repeated call finds nothing
        // to close.
        preview_ = nullptr;
        preview->hide();
        // Deferred because this usually runs inside the preview's own reject(), through a callback
        // the preview owns.
        preview->deleteLater();
    }
}

// Escape and the Cancel button both arrive here. With a callback set, the dialog does not close
// itself, so the callback has to do it.
void RuleEditor::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
