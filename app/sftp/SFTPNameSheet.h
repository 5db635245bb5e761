#pragma once
// The small sheet that asks for one name on a server: the title, a "Name"
// field, Cancel (Escape) and the confirming button (Return). The sheet is
// window-modal over the browser and 320 wide. Its text lives with the
// caller, which gets every edit; the confirming button is enabled while
// `accepts` says yes. Main thread only.

#include <QDialog>
#include <QPointer>

#include <functional>

class QLineEdit;
class QPushButton;

class SFTPNameSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 320;

    struct Setup {
        QString title{};
        QString text{};
        QString confirmTitle{};
        std::function<bool(const QString&)> accepts{}; // unset: always
        std::function<void(const QString&)> edited{};
        std::function<void()> confirmed{};
        std::function<void()> cancelled{};
    };

    SFTPNameSheet(Setup setup, QWidget* parent);

    // Opens a sheet over `parent`, deleted once it closes, for a view that
    // keeps the text in its member `text`: every edit lands there, and the
    // buttons call `confirm` and `cancel` on the view while it lives. Closed
    // either way, the sheet gives the keys to the view (its list), never to
    // whatever held them in the window before.
    template <typename View>
    static SFTPNameSheet* openFor(View* view, QWidget* parent, Setup setup, QString View::*text,
                                  void (View::*confirm)(), void (View::*cancel)())
    {
        const QPointer<View> self(view);
        setup.text = view->*text;
        setup.edited = [self, text](const QString& edited) {
            if (self)
                self.data()->*text = edited;
        };
        setup.confirmed = [self, confirm] {
            if (self)
                (self.data()->*confirm)();
        };
        setup.cancelled = [self, cancel] {
            if (self)
                (self.data()->*cancel)();
        };
        auto* sheet = new SFTPNameSheet(std::move(setup), parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &QDialog::finished, view, [self] {
            if (self)
                self->setFocus(Qt::OtherFocusReason);
        });
        sheet->open();
        return sheet;
    }

    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    void showButton();

    Setup setup_;
    QLineEdit* field_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool finished_ = false;
};
