#include "PermissionEditorView.h"

namespace {

PermissionEditorView::Presenter& installedPermissionPresenter()
{
    static PermissionEditorView::Presenter presenter;
    return presenter;
}

} // namespace

void PermissionEditorView::present(const QList<FileItem>& items)
{
    if (const auto& presenter = installedPermissionPresenter())
        presenter(items);
}

void PermissionEditorView::setPresenter(Presenter presenter)
{
    installedPermissionPresenter() = std::move(presenter);
}
