/*
 * Shows what a rule would do to the files it matches, one row per file with its name, an arrow and
 * the target text. Everything is laid out once in the constructor from the given match, so the
 * list is a snapshot that does not follow later changes. Afterwards only the two callbacks matter:
 * one behind the run button, one behind each way of closing.
 */
#include "RulePreview.h"

#include "OrganizeRules.h"
#include "OrganizeTone.h"

#include "app/localization/Localization.h"
#include "app/looks/FixedWidthColumn.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "core/localization/TextFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The match and the model are read during construction and not kept, so they need not outlive it.
RulePreview::RulePreview(const OrganizeRule& rule, const RuleMatch& match, const OrganizeRules& model,
                         std::function<void()> onRun, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), rule_(rule), onRun_(std::move(onRun)), onClose_(std::move(onClose))
{
    setWindowTitle(rule.name);
    constexpr int columnWidth = 600;
    QVBoxLayout* layout = fixedWidthColumn(this, columnWidth);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    heading_ = OrganizeTone::label(QString(), systemFont(13, QFont::Bold), {}, this);
    heading_->setObjectName(u"heading"_s);
    const qlonglong count = match.items.size();
    // 600 less the two side margins of 20 leaves 560, the width of the list below. The count is
    // captured by value, so the text can be built without the match.
    ToolWindowKit::setNamingText(heading_, columnWidth - 40, rule.name, [count](const QString& name) {
        return localizedFormat(u"“%@” would act on %ld items"_s, {name, count});
    });
    layout->addWidget(heading_);

    const QColor secondary = OrganizeTone::color(PaletteColor::Role::secondaryLabel);
    list_ = new QTreeWidget(this);
    list_->setObjectName(u"items"_s);
    list_->setColumnCount(3);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setIconSize(QSize(16, 16));
    list_->setFont(systemFont(12));
    list_->setFixedSize(560, 260);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The last section would otherwise stretch and override the fixed width of the target column.
    // The name column takes up what is left.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    list_->header()->resizeSection(1, 24);
    list_->header()->resizeSection(2, targetWidth);
    const QIcon arrow(QPixmap::fromImage(SymbolImage::tinted(u"arrow.right"_s, QSize(12, 12), secondary)));
    for (const FileItem& file : match.items) {
        auto* row = new QTreeWidgetItem(list_);
        row->setIcon(0, styledIcon(file.url));
        // The cell gets the one-line form, the tooltip the unaltered name; the target below is
        // treated the same way.
        row->setText(0, oneLineText(file.name));
        row->setToolTip(0, file.name);
        row->setIcon(1, arrow);
        const QString target = model.destinationText(file, rule);
        row->setText(2, oneLineText(target));
        row->setToolTip(2, target);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setForeground(2, secondary);
    }
    layout->addWidget(list_);

    // These files are counted apart from the heading's number and have no rows.
    if (!match.claimedByEarlier.isEmpty()) {
        claimed_ = OrganizeTone::label(
            localizedFormat(u"%ld more files match, but a rule above this one on the same folder takes them."_s,
                            {qlonglong(match.claimedByEarlier.size())}),
            systemFont(11), secondary, this);
        claimed_->setObjectName(u"claimed"_s);
        claimed_->setWordWrap(true);
        layout->addWidget(claimed_);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(localized(u"Close"_s), this);
    close_->setAutoDefault(false);
    buttons->addWidget(close_);
    connect(close_, &QPushButton::clicked, this, &RulePreview::reject);
    // Tests the member, as the parameter has been moved from.
    if (onRun_) {
        run_ = new QPushButton(localized(u"Run Now"_s), this);
        run_->setDefault(true);
        // With no matching files the button stays in place but disabled.
        run_->setEnabled(!match.items.isEmpty());
        buttons->addWidget(run_);
        // Running does not close the dialog here; that is up to the callback.
        connect(run_, &QPushButton::clicked, this, [this] {
            if (onRun_)
                onRun_();
        });
    } else {
        close_->setDefault(true); // with nothing to run, Return closes as Escape does
    }
    layout->addLayout(buttons);
}

// The Close button and Escape both end here. If onClose_ is set it must take the dialog down
// itself, as the editor's closePreview() does.
void RulePreview::reject()
{
    if (onClose_)
        onClose_();
    else
        QDialog::reject();
}
