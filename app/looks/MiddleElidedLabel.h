#pragma once
// A one-line label that shortens its text in the middle ("~/Pro…/report")
// to the width it is given; the whole text is its tooltip. Plain text
// always: paths and names are never read as markup. It asks for the whole
// text's width but needs only a few characters', so a long text never
// widens its window. GUI thread only.

#include <QLabel>

class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The one way names and paths are shortened wherever the windows draw
    // them: on one line (oneLineText), "…" in the middle, whole when they fit.
    static QString elided(const QFontMetrics& metrics, const QString& text, int width);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool isElided() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    QString full_;
};
