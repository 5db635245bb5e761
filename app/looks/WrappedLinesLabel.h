#pragma once
// A plain-text label of at most `maxLines` lines within the width it is
// given. It breaks lines at spaces where it can and inside a word where one
// word is wider than the line (a long file name has no spaces), and leaves
// out the middle of a text that needs more lines, as "…"; the whole text is
// its tooltip. It asks for no width of its own and takes the height its lines
// need at the width it gets (heightForWidth), so a long text never pushes
// what stands beside it out of sight. GUI thread only.

#include <QLabel>
#include <QStringList>

class WrappedLinesLabel : public QLabel {
    Q_OBJECT
public:
    WrappedLinesLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The lines `text` takes at `width` in `font`, broken as this label
    // breaks them; one empty line for an empty text.
    static QStringList lines(const QString& text, const QFont& font, int width);
    // `text` with as little of its middle left out (as "…") as makes it fit
    // `maxLines` lines at `width`; the text itself when it fits or when there
    // is no width yet.
    static QString elidedMiddle(const QString& text, const QFont& font, int width, int maxLines);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList shownLines(int contentsWidth) const;
    void refit();

    QString full_;
    int maxLines_;
};
