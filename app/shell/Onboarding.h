#pragma once
// The welcome window of the first run: what the application is, the quick
// bar and its shortcut, and what the file-search index covers (the home
// folder, the whole disk or one other folder). One page; "Get Started"
// (Return anywhere) ends it, and closing the window counts as the home
// folder whatever was chosen.
//
// Home leaves out the cache folder and the Trash, the whole disk what an
// index of "/" leaves out (AppSettings), another folder nothing; a folder
// chosen through a link comes back resolved. Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QRadioButton;

using OnboardingCompletion = std::function<void(const QUrl& root, const QList<QUrl>& excludes)>;

class OnboardingModel : public QObject {
    Q_OBJECT
public:
    enum class Scope { home, wholeDisk, custom };

    OnboardingModel(QString shortcutName, bool managesIndex, OnboardingCompletion onFinish,
                    QObject* parent = nullptr);

    Scope scope() const { return scope_; }
    // Choosing another folder without one chosen opens the folder panel.
    void setScope(Scope scope);
    const std::optional<QUrl>& customFolder() const { return customFolder_; }
    const QString& shortcutName() const { return shortcutName_; }
    bool managesIndex() const { return managesIndex_; }

    // The folder panel: a chosen folder (links resolved) becomes the other
    // folder; cancelled, the home folder is chosen again unless a folder was
    // chosen before.
    void chooseFolder();
    // Hands back the root and the excluded folders of the chosen scope.
    void finish();

    // The root and excludes of the home scope.
    static QUrl homeRoot();
    static QList<QUrl> homeExcludes();

    // The folder panel with its message; none when cancelled. Tests replace it.
    static inline std::function<std::optional<QUrl>(const QString& message)> folderPanel;

Q_SIGNALS:
    void changed();

private:
    QString shortcutName_;
    bool managesIndex_ = true;
    OnboardingCompletion onFinish_;
    Scope scope_ = Scope::home;
    std::optional<QUrl> customFolder_;
};

// Hands the answer back once, by Get Started or by the window closing, and
// owns the window.
class OnboardingController : public QObject {
    Q_OBJECT
public:
    explicit OnboardingController(OnboardingCompletion completion, QObject* parent = nullptr);
    ~OnboardingController() override;

    void setWindow(QWidget* window);
    QWidget* window() const { return window_; }
    bool isFinished() const { return finished_; }

    // The completion once, then the window closes.
    void finish(const QUrl& root, const QList<QUrl>& excludes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    bool finished_ = false;
    OnboardingCompletion completion_;
};

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(OnboardingModel* model, QWidget* parent = nullptr);

    OnboardingModel* model() const { return model_; }
    QRadioButton* choice(OnboardingModel::Scope scope) const;
    QPushButton* getStarted() const { return getStarted_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    OnboardingModel* model_;
    QRadioButton* home_ = nullptr;
    QRadioButton* wholeDisk_ = nullptr;
    QRadioButton* custom_ = nullptr;
    QPushButton* getStarted_ = nullptr;
};
