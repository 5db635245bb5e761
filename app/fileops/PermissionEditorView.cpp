/*
 * Keeps the mode, group and recursion choices made for one permission request and turns them into
 * a change for the owner. Mode edits from the grid and the octal field both end in setOctalText,
 * which keeps the text as given and moves mode_ only when that text can be read. apply does not
 * test canApply, so its caller has to. present hands the selection to an installed presenter, or
 * else reads the items from disk, builds the request and opens the sheet.
 */
#include "PermissionEditorView.h"

#include "PermissionApply.h"
#include "PermissionEditorDialog.h"

#include "core/localization/Localizer.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/remote/PermissionMode.h"
#include "app/platform/SystemBeep.h"
#include "app/platform/ToolWindows.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace {

PermissionEditorView::Presenter& installedPermissionPresenter()
{
    static PermissionEditorView::Presenter presenter;
    return presenter;
}

QString permEditorTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

void presentPermissionEditor(const QList<FileItem>& items)
{
    if (items.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    QList<PermissionSubjectItem> subjects;
    // As the sheet reads them: a link is never changed, so it is not applied
    // to, and the rest only while they are the items read here.
    QList<PermissionSelected> read;
    // Each item becomes a subject of the request, links included. An item whose status cannot be
    // read still goes into `read`, with its URL alone; a link is left out of it.
    for (const FileItem& item : items) {
        subjects.append({item.url, item.name, item.kind == ItemKind::folder});
        const auto status = FileStat::of(LocalURL::path(item.url));
        if (!status)
            read.append(PermissionSelected(item.url));
        else if (!status->isSymlink())
            read.append(PermissionSelected(item.url, *status));
    }
    const PermissionRequest request = Permissions::requestFor(subjects, Permissions::currentUserName(),
                                                              Permissions::currentUserGroups());
    const QString id = u"permissions"_s;
    ToolWindows::presentSheet(id, Localizer::lookup(u"Permissions"_s), QSize(460, 440),
                              [request, read](const ToolWindows::CloseAction& close) -> QWidget* {
                                  // The same `close` serves as Cancel and is given to the apply
                                  // handler, since the view has no way to close its sheet.
                                  PermissionEditorView editor(request, permissionApplyHandler(read, close), close);
                                  return new PermissionEditorDialog(std::move(editor));
                              });
}

} // namespace

// request_ is declared first and so is initialized first; the later initializers read that member,
// because the parameter has already been moved from.
PermissionEditorView::PermissionEditorView(PermissionRequest request, ApplyAction onApply, CancelAction onCancel)
    : request_(std::move(request))
    , onApply_(std::move(onApply))
    , onCancel_(std::move(onCancel))
    , mode_(request_.mode & 07777)
    , octalText_(PermissionMode::octal(request_.mode))
{
}

QString PermissionEditorView::symbolicText() const
{
    return PermissionMode::symbolic(mode_);
}

// Turning on bit 0020 in mode 0644 gives 0664, written as octal text and read back by
// setOctalText. Going through the text also replaces an unreadable entry in the field with a valid
// one, built on the last readable mode.
void PermissionEditorView::setBit(int bit, bool on)
{
    const int changed = on ? (mode_ | bit) : (mode_ & ~bit);
    setOctalText(PermissionMode::octal(changed));
}

void PermissionEditorView::setOctalText(const QString& text)
{
    octalText_ = text;
    if (const auto value = PermissionMode::modeFromOctal(text); value && *value != mode_)
        mode_ = *value;
}

std::optional<QString> PermissionEditorView::effectiveGroup() const
{
    if (const QString typed = permEditorTrimmed(typedGroup_); !typed.isEmpty())
        return typed;
    return pickedGroup_;
}

std::optional<QString> PermissionEditorView::groupHint() const
{
    if (!request_.groupMustBeNumber)
        return std::nullopt;
    const std::optional<QString> group = effectiveGroup();
    if (!group || group->isEmpty())
        return std::nullopt;
    for (const QChar c : *group)
        if (!c.isDigit())
            return Localizer::lookup(u"Over SFTP the group must be given by number (GID)."_s);
    return std::nullopt;
}

// An unreadable octal text blocks Apply even when a group was chosen, as mode_ then still holds an
// older value than the field shows. A warning blocks it too, unless the request allows trying
// anyway.
bool PermissionEditorView::canApply() const
{
    const bool somethingToDo = mode_ != request_.mode || effectiveGroup().has_value() || recursive_;
    return somethingToDo && !groupHint() && PermissionMode::modeFromOctal(octalText_).has_value()
        && (!request_.warning || request_.canTryAnyway);
}

PermissionChange PermissionEditorView::change() const
{
    PermissionChange change;
    // With recursion the mode is sent even when it equals the request's: an untouched 0755 is
    // still to be set on what lies inside. Without recursion an unchanged mode stays unset, so a
    // change of group alone carries no mode.
    if (mode_ != request_.mode || recursive_)
        change.mode = mode_;
    change.group = effectiveGroup();
    if (recursive_)
        change.recursion = recursion_;
    return change;
}

void PermissionEditorView::apply() const
{
    if (onApply_)
        onApply_(change());
}

void PermissionEditorView::cancel() const
{
    if (onCancel_)
        onCancel_();
}

void PermissionEditorView::present(const QList<FileItem>& items)
{
    if (const auto& presenter = installedPermissionPresenter())
        presenter(items);
    else
        presentPermissionEditor(items);
}

void PermissionEditorView::setPresenter(Presenter presenter)
{
    installedPermissionPresenter() = std::move(presenter);
}
