#pragma once
// The place a session's terminal view is shown in. The view belongs to the
// session, not to the host: a new host takes it over from whichever widget
// held it (screen and process unchanged), and a host going away hands it
// back unparented instead of deleting it. Each time the host is shown it
// gives the view the keyboard focus, on a later turn.

#include <QPointer>
#include <QWidget>

class TerminalView;

class TerminalHost : public QWidget {
    Q_OBJECT
public:
    explicit TerminalHost(TerminalView* view, QWidget* parent = nullptr);
    ~TerminalHost() override;

    TerminalView* view() const { return view_; }
    // Moves the view in when another host holds it.
    void takeView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TerminalView> view_;
};
