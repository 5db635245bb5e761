#include "ConnectToServerView.h"

#include "app/localization/Localization.h"
#include "app/network/ConnectToServerModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ConnectToServerView::ConnectToServerView(ConnectToServerModel& model, std::function<void()> onClose, bool dialogMode,
                                         QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , onClose_(std::move(onClose))
    , dialogMode_(dialogMode)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QLabel(localized(u"Server Address"_s), this);
    QFont headline = heading->font();
    headline.setBold(true);
    headline.setPixelSize(13);
    heading->setFont(headline);
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    field_ = new QLineEdit(model_.address(), this);
    field_->setPlaceholderText(u"smb://server/share"_s);
    field_->setClearButtonEnabled(false);
    row->addWidget(field_, 1);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 12);
    row->addWidget(spinner_);
    column->addLayout(row);

    error_ = new QLabel(this);
    error_->setWordWrap(true);
    QFont small = error_->font();
    small.setPixelSize(11);
    error_->setFont(small);
    error_->setStyleSheet(u"color: red;"_s);
    column->addWidget(error_);

    auto* note = new QLabel(localized(u"Signing in uses your keyring; Vorel Ruduzova never stores passwords."_s), this);
    note->setWordWrap(true);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    column->addStretch(1);

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setAddress(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.connect(); });
    connect(&model_, &ConnectToServerModel::addressChanged, this, [this] {
        if (field_->text() != model_.address())
            field_->setText(model_.address());
    });
    connect(&model_, &ConnectToServerModel::isConnectingChanged, this, &ConnectToServerView::update);
    connect(&model_, &ConnectToServerModel::errorMessageChanged, this, &ConnectToServerView::update);
    update();
}

void ConnectToServerView::update()
{
    spinner_->setVisible(model_.isConnecting());
    error_->setVisible(model_.errorMessage().has_value());
    error_->setText(model_.errorMessage().value_or(QString()));
}
