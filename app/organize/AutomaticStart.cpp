/*
 * Asks what to do with the files that already match a rule and reports the answer through one
 * callback. The three buttons and Escape all end in choose(), which passes the choice on without
 * closing the dialog, so closing it is up to the receiver of onChoose.
 */
#include "AutomaticStart.h"

#include "OrganizeTone.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/TextFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AutomaticStart::AutomaticStart(const OrganizeRule& rule, qint64 count, std::function<void(Choice)> onChoose,
                               QWidget* parent)
    : QDialog(parent), rule_(rule), count_(count), onChoose_(std::move(onChoose))
{
    setWindowTitle(rule.name);
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    heading_ = OrganizeTone::label(localizedFormat(u"“%@” will run by itself"_s, {rule.name}),
                                   systemFont(13, QFont::Bold), {}, this);
    heading_->setObjectName(u"heading"_s);
    layout->addWidget(heading_);
    question_ = OrganizeTone::label(
        localizedFormat(u"%ld files in the folder already match. Tidy them now too, or only files that arrive from now on?"_s,
                        {qlonglong(count)}),
        systemFont(13), {}, this);
    question_->setObjectName(u"question"_s);
    question_->setWordWrap(true);
    layout->addWidget(question_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Return. Switching that off here and on newOnly_ leaves Return to includeExisting_.
    cancel_->setAutoDefault(false);
    newOnly_ = new QPushButton(localized(u"Only New Files"_s), this);
    newOnly_->setAutoDefault(false);
    includeExisting_ = new QPushButton(localizedFormat(u"Tidy %ld Files Now Too"_s, {qlonglong(count)}), this);
    includeExisting_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(newOnly_);
    buttons->addWidget(includeExisting_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &AutomaticStart::reject);
    connect(newOnly_, &QPushButton::clicked, this, [this] { choose(Choice::newOnly); });
    connect(includeExisting_, &QPushButton::clicked, this, [this] { choose(Choice::includeExisting); });
}

// QDialog calls this for Escape, and the Cancel button is connected to it too, so both report the
// same choice. The base method is not called, so the dialog is not hidden here.
void AutomaticStart::reject()
{
    choose(Choice::cancel);
}

void AutomaticStart::choose(Choice choice)
{
    if (onChoose_)
        onChoose_(choice);
}
