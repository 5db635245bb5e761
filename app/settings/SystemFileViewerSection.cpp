/*
 * Keeps a checkbox and a warning in step with the stored file manager default. A click runs
 * switched(), which writes the choice, reads the default back into current_ and lets refresh()
 * redraw both widgets. The callback runs last, so its receiver finds the group already up to date.
 */
#include "SystemFileViewerSection.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/settings/SystemFileViewer.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

SystemFileViewerSection::SystemFileViewerSection(std::optional<QString> current, std::function<void()> changed,
                                                 QWidget* parent)
    : QGroupBox(localized(QStringLiteral("Default file manager")), parent)
    , current_(std::move(current))
    , changed_(std::move(changed))
{
    auto* layout = new QVBoxLayout(this);
    toggle_ = new QCheckBox(localized(QStringLiteral("Use Vorel Ruduzova when other programs ask to show a file")),
                            this);
    layout->addWidget(toggle_);

    QFont small = font();
    small.setPixelSize(11);
    warning_ = new QLabel(this);
    warning_->setWordWrap(true);
    warning_->setFont(small);
    warning_->setStyleSheet(QStringLiteral("color: #ff9500;"));
    layout->addWidget(warning_);

    auto* note = new QLabel(localized(QStringLiteral(
                                "Applies to folders and files that other programs ask to show. The desktop's own "
                                "Open and Save windows stay as the desktop made them.")),
                            this);
    note->setWordWrap(true);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note);

    refresh();
    connect(toggle_, &QCheckBox::toggled, this, &SystemFileViewerSection::switched);
}

void SystemFileViewerSection::refresh()
{
    // setChecked() emits toggled() when the state changes; unblocked, a mere refresh would run
    // switched() and write the default again.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(SystemFileViewer::isThisApp());
    // current_ is dereferenced for the text below, so an absent default has to rule the warning
    // out first.
    const bool warns = current_ && SystemFileViewer::pointsToMissingApp();
    warning_->setText(warns ? QStringLiteral("⚠ ") + TextFormat::format(localized(QStringLiteral(
                                                 "The desktop is set to open folders with “%@”, which is not "
                                                 "installed. That is why another file manager appears; turn this "
                                                 "on, or switch it off to go back to the desktop's choice.")),
                                             {*current_})
                            : QString());
    warning_->setVisible(warns);
}

void SystemFileViewerSection::switched(bool on)
{
    // The box ends up showing what isThisApp() reports after the write, not what was clicked: a
    // choice that did not take effect flips it back.
    SystemFileViewer::setThisApp(on);
    current_ = SystemFileViewer::current();
    refresh();
    // The callback is optional, and calling an empty std::function would throw.
    if (changed_)
        changed_();
}
