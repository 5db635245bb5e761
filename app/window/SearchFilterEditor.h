#pragma once
// The search conditions of a pane, edited in place: kind, extensions, size
// bounds typed in megabytes of 1,048,576 bytes, modification age, tag and
// text inside files, with Clear. Every change is written to the filter at
// once through the binding; there is no Apply step. The three typed texts
// are filled from the filter when the editor is made, so sizes always show
// whole megabytes.
//
// A size text is read in full as a decimal number (a comma counts as the
// point); anything else, and a number whose byte count is not finite or does
// not fit a signed 64-bit count (inf, nan, 1e300), gives no bound.
//
// Main thread only.

#include "core/search/SearchFilter.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

class SearchFilterEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 bytesPerMegabyte = 1'048'576;
    static constexpr int editorWidth = 300;

    // Reads and writes the pane's filter.
    struct Binding {
        std::function<SearchFilter()> get;
        std::function<void(const SearchFilter&)> set;
    };

    struct ModifiedChoice {
        std::optional<qint64> days;
        QString label;
    };
    // Any time, Today, Last 7 days, Last 30 days, Last year; labels looked
    // up once, on first use.
    static const QList<ModifiedChoice>& modifiedChoices();

    // The bound a typed megabyte text gives, in bytes; none for a text that
    // is not a number or whose bytes cannot be held.
    static std::optional<qint64> bytes(const QString& megabytesText);
    // Whole megabytes of a bound, rounded toward zero; "" without one.
    static QString megabytesText(const std::optional<qint64>& bytes);

    explicit SearchFilterEditor(Binding filter, QWidget* parent = nullptr);

    QString extensionsText() const;
    QString minimumMB() const;
    QString maximumMB() const;
    void setExtensionsText(const QString& text);
    void setMinimumMB(const QString& text);
    void setMaximumMB(const QString& text);
    // Empties the filter and the three texts.
    void clear();

    QComboBox* kindMenu() const { return kind_; }
    QComboBox* modifiedMenu() const { return modified_; }
    QLineEdit* tagField() const { return tag_; }
    QLineEdit* contentField() const { return content_; }
    QLineEdit* extensionsField() const { return extensions_; }
    QLineEdit* minimumField() const { return minimum_; }
    QLineEdit* maximumField() const { return maximum_; }
    QPushButton* clearButton() const { return clearButton_; }

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void edit(const std::function<void(SearchFilter&)>& change);
    void fill();

    Binding filter_;
    bool filling_ = false;
    QComboBox* kind_ = nullptr;
    QLineEdit* extensions_ = nullptr;
    QLineEdit* minimum_ = nullptr;
    QLineEdit* maximum_ = nullptr;
    QComboBox* modified_ = nullptr;
    QLineEdit* tag_ = nullptr;
    QLineEdit* content_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};
