#pragma once
// The radio group of letter-case styles: "lowercase", "UPPERCASE" and
// "Title Case". The one list both the batch rename sheet and the rule
// editor's rename fields show. Main thread only.

#include "core/compare/RenameRule.h"

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

class CaseStylePicker final : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        RenameRule::CaseStyle style = RenameRule::CaseStyle::lower;
        QString title{}; // looked up
    };
    // In picker order.
    static QList<Choice> choices();

    explicit CaseStylePicker(QWidget* parent = nullptr);

    RenameRule::CaseStyle style() const;
    // Without a signal.
    void setStyle(RenameRule::CaseStyle style);
    QRadioButton* button(RenameRule::CaseStyle style) const;

Q_SIGNALS:
    void picked(RenameRule::CaseStyle style);

private:
    QButtonGroup* group_ = nullptr;
};
