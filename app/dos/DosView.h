#pragma once
// The DOS layout of an explorer window: a DosScreen over the active tab of
// the window's first pane. Another active tab gets a new screen, with the
// cursor, prompt, message and help starting afresh. The content makers build
// it for the DOS layout (install()).

#include <QPointer>
#include <QWidget>

class DosScreen;
class QVBoxLayout;
class RuduzovaModel;

class DosView final : public QWidget {
    Q_OBJECT
public:
    // Makes the window content maker build this view for the DOS layout.
    static void install();

    explicit DosView(RuduzovaModel* model, QWidget* parent = nullptr);

    DosScreen* screen() const;

private:
    void showActiveTab();

    QPointer<RuduzovaModel> model_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<DosScreen> screen_;
};
