/*
 * Runs the first-run choice of what to index. The view turns clicks into setScope() and finish()
 * calls on the model and updates itself on changed(). The model maps the chosen scope to a root
 * and an exclude list and passes both to its callback. The controller watches the window: its
 * finished_ flag lets the first of finish() and the Close event report an answer and silences the
 * other. The view owns the model, the controller owns the window.
 */
#include "app/shell/Onboarding.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/AppPaths.h"
#include "app/release/ReleaseViews.h"
#include "app/platform/AppSettings.h"
#include "app/window/TabTitle.h"
#include "app/looks/FolderChooserDialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QRadioButton>
#include <QKeyEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

std::optional<QUrl> runOnboardingFolderPanel(const QString& message)
{
    FolderChooserDialog dialog(nullptr, message);
    dialog.setLabelText(QFileDialog::LookIn, message);
    return dialog.choose();
}

QUrl resolvedFolder(const QUrl& url)
{
    // canonicalFilePath() is empty for a path that does not exist, so such a folder keeps the URL
    // it came with instead of turning into an empty one.
    const QString resolved = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return resolved.isEmpty() ? url : QUrl::fromLocalFile(resolved);
}

QLabel* onboardingSecondaryLabel(const QString& text, double size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps characters such as < in a translation from being read as markup.
    label->setTextFormat(Qt::PlainText);
    if (size > 0)
        label->setFont(systemFont(size));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* onboardingInfoRow(const QString& symbol, const QString& title, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(18, 18), row->palette().color(QPalette::Highlight))));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* heading = new QLabel(title, row);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    column->addWidget(onboardingSecondaryLabel(text, 0, row));
    layout->addLayout(column, 1);
    return row;
}

} // namespace

// -- Model

OnboardingModel::OnboardingModel(QString shortcutName, bool managesIndex, OnboardingCompletion onFinish,
                                 QObject* parent)
    : QObject(parent)
    , shortcutName_(std::move(shortcutName))
    , managesIndex_(managesIndex)
    , onFinish_(std::move(onFinish))
{
}

// Setting the current scope again emits nothing and opens no panel. For custom without a folder,
// changed() goes out twice: here, so that listeners show the choice behind the panel, and again
// from chooseFolder() with the outcome.
void OnboardingModel::setScope(Scope scope)
{
    if (scope == scope_)
        return;
    scope_ = scope;
    Q_EMIT changed();
    if (scope_ == Scope::custom && !customFolder_)
        chooseFolder();
}

// Ends with either a custom folder or, if none was ever set, the home scope. A URL that is not
// local counts like a cancelled panel. Example: with scope custom and no folder, a cancel sets the
// scope back to home; with an earlier folder, scope and folder stay as they were.
void OnboardingModel::chooseFolder()
{
    const auto panel = folderPanel ? folderPanel : runOnboardingFolderPanel;
    const std::optional<QUrl> chosen = panel(localized(u"Choose the folder to index."_s));
    if (chosen && chosen->isLocalFile()) {
        customFolder_ = resolvedFolder(*chosen);
        scope_ = Scope::custom;
    } else if (!customFolder_) {
        scope_ = Scope::home;
    }
    // Emitted even after a cancel, because the click has already checked the custom button and the
    // view must move the mark back to home.
    Q_EMIT changed();
}

QUrl OnboardingModel::homeRoot()
{
    return QUrl::fromLocalFile(AppPaths::home());
}

QList<QUrl> OnboardingModel::homeExcludes()
{
    return AppSettings::defaultIndexExcludes();
}

void OnboardingModel::finish()
{
    if (!onFinish_)
        return;
    switch (scope_) {
    case Scope::home:
        onFinish_(homeRoot(), homeExcludes());
        break;
    case Scope::wholeDisk:
        onFinish_(QUrl::fromLocalFile(u"/"_s), AppSettings::wholeDiskExcludes());
        break;
    case Scope::custom:
        // A custom folder gets an empty exclude list; value_or() covers the scope without a
        // folder, as while the panel is still open.
        onFinish_(customFolder_.value_or(homeRoot()), {});
        break;
    }
}

// -- Controller

OnboardingController::OnboardingController(OnboardingCompletion completion, QObject* parent)
    : QObject(parent)
    , completion_(std::move(completion))
{
}

OnboardingController::~OnboardingController()
{
    // window_ reads null if the window was destroyed elsewhere, so it is not deleted twice. Taking
    // the filter off first keeps events sent during the destruction away from this object, which
    // is itself being destroyed.
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

void OnboardingController::setWindow(QWidget* window)
{
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

void OnboardingController::finish(const QUrl& root, const QList<QUrl>& excludes)
{
    if (finished_)
        return;
    // Set before the completion and close() run: a nested finish() returns at once, and the Close
    // event from window->close() finds the flag set and does not report the home folder as a
    // second answer.
    finished_ = true;
    // The completion may end this controller's life: only locals after it.
    const QPointer<QWidget> window = window_;
    // Copied because deleting the controller inside the call would destroy completion_ while it
    // runs.
    const OnboardingCompletion completion = completion_;
    if (completion)
        completion(root, excludes);
    if (window)
        window->close();
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && !finished_) {
        finished_ = true;
        const OnboardingCompletion completion = completion_;
        if (completion)
            completion(OnboardingModel::homeRoot(), OnboardingModel::homeExcludes());
        // Returning false lets the window go on closing. The base class is not called here, since
        // the completion may have deleted this controller.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// -- View

OnboardingView::OnboardingView(OnboardingModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(u"onboardingView"_s);
    // Reparenting ties the model's life to the view's, so whoever created the model must not
    // delete it as well.
    model_->setParent(this);
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(ReleaseViews::applicationIcon().pixmap(56, 56));
    icon->setFixedSize(56, 56);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(localized(u"Welcome to Vorel Ruduzova"_s), this);
    title->setFont(systemFont(22, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(onboardingSecondaryLabel(
        localized(u"Find files fast, then manage them in an explorer-style window."_s), 0, this));
    header->addLayout(titles, 1);
    layout->addLayout(header);

    layout->addWidget(onboardingInfoRow(
        u"magnifyingglass"_s, localized(u"Quick Bar"_s),
        TextFormat::format(localized(u"Press %@ anywhere to search files, or type > for commands. Ctrl+Return opens "
                                     "the result in the explorer."_s),
                           {model_->shortcutName()}),
        this));

    // Without index management the three radio buttons stay null; choice() and refresh() handle
    // that.
    if (model_->managesIndex()) {
        auto* scope = new QVBoxLayout;
        scope->setSpacing(8);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        auto* drive = new QLabel(this);
        drive->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"externaldrive"_s, QSize(16, 16),
                                                                palette().color(QPalette::WindowText))));
        heading->addWidget(drive);
        auto* label = new QLabel(localized(u"What to search"_s), this);
        QFont headline = label->font();
        headline.setBold(true);
        label->setFont(headline);
        heading->addWidget(label);
        heading->addStretch(1);
        scope->addLayout(heading);
        auto* group = new QButtonGroup(this);
        home_ = new QRadioButton(localized(u"Home folder (recommended)"_s), this);
        wholeDisk_ = new QRadioButton(localized(u"Whole disk"_s), this);
        custom_ = new QRadioButton(this);
        for (QRadioButton* button : {home_, wholeDisk_, custom_}) {
            group->addButton(button);
            scope->addWidget(button);
        }
        // clicked is emitted for the user's clicks but not for setChecked(), so the marks
        // refresh() sets do not call back into setScope().
        connect(home_, &QRadioButton::clicked, this, [this] { model_->setScope(OnboardingModel::Scope::home); });
        connect(wholeDisk_, &QRadioButton::clicked, this,
                [this] { model_->setScope(OnboardingModel::Scope::wholeDisk); });
        connect(custom_, &QRadioButton::clicked, this, [this] { model_->setScope(OnboardingModel::Scope::custom); });
        scope->addWidget(onboardingSecondaryLabel(
            localized(u"The index stays on this computer and is never sent anywhere. You can change this later in "
                      "Settings."_s),
            11, this));
        layout->addLayout(scope);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    getStarted_ = new QPushButton(localized(u"Get Started"_s), this);
    getStarted_->setDefault(true);
    getStarted_->setMinimumHeight(32);
    buttons->addWidget(getStarted_);
    layout->addLayout(buttons);
    connect(getStarted_, &QPushButton::clicked, this, [this] { model_->finish(); });

    connect(model_, &OnboardingModel::changed, this, &OnboardingView::refresh);
    refresh();
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Return anywhere in the window is Get Started.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        model_->finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimized window
    // returns; the focus the user left is kept then.
    if (event->spontaneous())
        return;
    // The window opens with the keyboard on the chosen scope (on "Get
    // Started" without one), and shows it from the start.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    if (!window()->focusWidget()) {
        QWidget* first = choice(model_->scope());
        (first ? first : static_cast<QWidget*>(getStarted_))->setFocus(Qt::OtherFocusReason);
    }
}

// Null when the view was built without the scope section; showEvent() then falls back to the "Get
// Started" button.
QRadioButton* OnboardingView::choice(OnboardingModel::Scope scope) const
{
    switch (scope) {
    case OnboardingModel::Scope::home:
        return home_;
    case OnboardingModel::Scope::wholeDisk:
        return wholeDisk_;
    case OnboardingModel::Scope::custom:
        return custom_;
    }
    return nullptr;
}

// Makes the radio buttons follow the model. custom_ stands for all three, which are created
// together. The group is exclusive, so checking one unchecks the others.
void OnboardingView::refresh()
{
    if (!custom_)
        return;
    const std::optional<QUrl>& folder = model_->customFolder();
    custom_->setText(folder ? TextFormat::format(localized(u"Folder: %@"_s),
                                                 {TabTitle::abbreviatedPath(folder->toLocalFile())})
                            : localized(u"Another folder…"_s));
    if (QRadioButton* current = choice(model_->scope()))
        current->setChecked(true);
}
