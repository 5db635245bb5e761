/*
 * Shows a labelled folder path with a button that asks for another folder. The full path stays in
 * folder_, where the next panel starts, while the label holds the abbreviated form and shortens it
 * again on each resize. setPath() only updates the row; chooseFolder() also reports the new path
 * to the owner.
 */
#include "FolderRow.h"

#include "OrganizePresenter.h"
#include "OrganizeTone.h"

#include "app/localization/Localization.h"
#include "core/organize/RuleExport.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace {

// A label that shortens its one line in the middle to the width it gets.
class FolderRowPathLabel final : public QLabel {
public:
    explicit FolderRowPathLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ignoring the text's own width lets the layout squeeze the label; otherwise a long path
        // would widen the whole row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text)
    {
        full_ = text;
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Elides from the kept full text, not from what is shown, so a path shortened in a narrow
    // window grows back when the window widens.
    void elide() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(width(), 40))); }
    QString full_;
};

} // namespace

QString FolderRow::shownPath(const QString& path)
{
    return path.isEmpty() ? u"—"_s : RuleExport::abbreviated(path, QDir::homePath());
}

FolderRow::FolderRow(const QString& label, const QString& path, std::function<void(const QString&)> choose,
                     QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)), label_(label)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, this));
    auto* shown = new FolderRowPathLabel(this);
    OrganizeTone::paint(shown, OrganizeTone::color(PaletteColor::Role::secondaryLabel));
    shown->setObjectName(u"path"_s);
    path_ = shown;
    layout->addWidget(path_, 1);
    button_ = new QPushButton(localized(u"Choose…"_s), this);
    // Inside a dialog a push button is auto-default, and Return could then open the folder panel.
    button_->setAutoDefault(false);
    layout->addWidget(button_);
    setPath(path);
    connect(button_, &QPushButton::clicked, this, &FolderRow::chooseFolder);
}

void FolderRow::setPath(const QString& path)
{
    folder_ = path;
    // The cast holds because path_ is set once, in the constructor, to a FolderRowPathLabel.
    static_cast<FolderRowPathLabel*>(path_)->setFullText(shownPath(path));
}

void FolderRow::chooseFolder()
{
    const std::optional<QString> chosen = OrganizePresenter::shared().chooseFolder(window(), label_, folder_);
    if (!chosen)
        return;
    setPath(*chosen);
    if (choose_)
        choose_(*chosen);
}
