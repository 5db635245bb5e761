#pragma once
// One folder of the rule editor (the folder to watch, the destination): its
// label, the path with the home folder written "~" (or "—" when empty),
// shortened in the middle, and "Choose…", which asks for a folder through
// the organize presenter and hands its full path to `choose`. A cancelled
// panel changes nothing. Main thread only.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class FolderRow final : public QWidget {
    Q_OBJECT
public:
    FolderRow(const QString& label, const QString& path, std::function<void(const QString&)> choose,
              QWidget* parent = nullptr);

    // The path as shown: home abbreviated, "—" for none.
    static QString shownPath(const QString& path);

    void setPath(const QString& path);
    void chooseFolder();

    QLabel* pathLabel() const { return path_; }
    QPushButton* chooseButton() const { return button_; }

private:
    std::function<void(const QString&)> choose_;
    QString label_;
    QString folder_;
    QLabel* path_ = nullptr;
    QPushButton* button_ = nullptr;
};
