#pragma once
// One row of the add-server dialog's site column: the symbol in the accent
// colour in a space 20 points wide, the title and, below it, the subtitle in
// the secondary colour, each on one line and shortened in the middle to the
// row's width (MiddleElidedLabel). The selected row lies on the look's first
// navigation-selection colour with rounded corners. Rows never take the
// keyboard focus. A saved site's row has a context menu: "Log In" and
// "Remove from Saved Sites". Main thread only.

#include <QString>
#include <QWidget>

class MiddleElidedLabel;
class QMenu;

class AddServerSiteRow final : public QWidget {
    Q_OBJECT
public:
    // `savedSite` false: the New Site row, without a context menu.
    AddServerSiteRow(QString id, const QString& symbol, const QString& title, const QString& subtitle,
                     bool savedSite, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // The whole texts, as the site gave them.
    QString title() const;
    QString subtitle() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // The context menu of a saved site (its actions emit the signals
    // below); null for the New Site row. The caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    void logInRequested();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString id_;
    bool savedSite_ = false;
    bool selected_ = false;
    MiddleElidedLabel* title_ = nullptr;
    MiddleElidedLabel* subtitle_ = nullptr;
};
