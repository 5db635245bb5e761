/*
 * Builds the add-server window from a column of site rows, a session pane and a button bar, and
 * keeps them in step with one AddServerView. The build functions run once, from the constructor,
 * and create the widgets. The show functions read the model and may run again whenever one of its
 * signals says that their part is out of date. User actions go to the model, and its signals bring
 * the matching show function back. Rows and forms are thrown away and made anew rather than
 * changed, while the bar is updated in place.
 */
#include "AddServerDialog.h"

#include "app/addserver/views/AddServerSiteRow.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/network/ConnectToServerModel.h"
#include "app/network/ConnectToServerView.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/platform/ToolViews.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/FTPView.h"
#include "app/remotefolder/WebDAVView.h"
#include "app/sftp/SFTPView.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Resolves the colour for the light or dark look of this moment. A result put into a QPalette
// keeps that value, while paint code that calls this again follows a later change of look.
QColor addServerColor(const PaletteColor& color)
{
    return color.resolved(RuduzovaPalette::drawsDark());
}

QColor addServerRole(PaletteColor::Role role)
{
    return addServerColor(PaletteColor::system(role));
}

// A QFrame line with the Plain shadow is drawn in the palette's WindowText colour, so the
// separator colour goes into that role.
QFrame* addServerDivider(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, addServerColor(RuduzovaPalette::current().separator));
    line->setPalette(colours);
    return line;
}

// The right-hand pane: the "Session" caption on a strip of the surface
// colour, lying on the top edge of a box drawn with a 1-point outline and
// rounded corners.
class AddServerSessionPane final : public QWidget {
public:
    // The gap between the pane's edge and its outline; buildSession adds to it to keep the form
    // clear of the line.
    static constexpr int outerMargin = 12;

    explicit AddServerSessionPane(QWidget* parent) : QWidget(parent)
    {
        caption_ = new QLabel(localized(u"Session"_s), this);
        caption_->setFont(systemFont(12, QFont::DemiBold));
        caption_->setContentsMargins(6, 0, 6, 0);
        // The caption paints its own background so that the outline does not run through the text;
        // the margins of 6 on either side make the gap in the line a little wider than the word.
        caption_->setAutoFillBackground(true);
        QPalette strip = caption_->palette();
        strip.setColor(QPalette::Window, addServerColor(RuduzovaPalette::current().surface));
        caption_->setPalette(strip);
        caption_->adjustSize();
        // Centres the caption on the outline. With a caption 16 high the outline lies at 12 + 8 =
        // 20 and the caption starts at 20 - 8 = 12, level with the outer margin.
        caption_->move(outerMargin, outlineTop() - caption_->height() / 2);
    }

    // Measured from the size hint, so buildSession can ask for it before the pane has been laid
    // out.
    int outlineTop() const { return outerMargin + caption_->sizeHint().height() / 2; }
    QLabel* caption() const { return caption_; }

    // Child widgets made later lie above the caption, so buildSession calls this after it has
    // added its own.
    void raiseCaption() { caption_->raise(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The extra half point puts the 1-point pen on the middle of a pixel row; on whole
        // coordinates the antialiased line would be smeared over two rows.
        const QRectF box = QRectF(rect()).adjusted(outerMargin + 0.5, outlineTop() + 0.5, -outerMargin - 0.5,
                                                   -outerMargin - 0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, 6, 6);
        painter.setPen(QPen(addServerColor(RuduzovaPalette::current().separator), 1));
        painter.drawPath(outline);
    }

private:
    QLabel* caption_ = nullptr;
};

} // namespace

// The model must not be null and must have no other owner: it becomes a child here and is deleted
// with the dialog. The signals are connected before the first drawing, so no later change is
// missed.
AddServerDialog::AddServerDialog(AddServerView* model, QWidget* parent) : QWidget(parent), model_(model)
{
    model_->setParent(this);
    // Lets the dialog itself hold the keyboard focus, so keyPressEvent also gets Return and Escape
    // when no field has it.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    // At least its own size, and as large as the window: a wider window
    // gives the message line room to take fewer lines.
    content_->setMinimumSize(contentWidth, contentHeight);
    outer->addWidget(content_);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(buildSiteColumn());
    top->addWidget(addServerDivider(QFrame::VLine, content_));
    // The stretch of 1 gives all spare width to the session pane, as the site column is fixed: at
    // the minimum of 720 the pane gets what 230 and the divider leave, a little under 490.
    top->addWidget(buildSession(), 1);
    column->addLayout(top, 1);
    column->addWidget(addServerDivider(QFrame::HLine, content_));
    column->addWidget(buildButtonBar());

    connect(model_, &AddServerView::sitesChanged, this, &AddServerDialog::showSites);
    connect(model_, &AddServerView::selectedSiteChanged, this, &AddServerDialog::showSelection);
    connect(model_, &AddServerView::kindChanged, this, &AddServerDialog::showForm);
    connect(model_, &AddServerView::formsRefilled, this, [this] {
        // Forgetting the kind gets past showForm's early return, so the form is rebuilt although
        // the kind is the same.
        formKind_.reset();
        showForm();
    });
    // The bar listens to kindChanged as well, because it asks the model anew for the error and for
    // whether logging in is possible.
    connect(model_, &AddServerView::kindChanged, this, &AddServerDialog::showBar);
    connect(model_, &AddServerView::stateChanged, this, &AddServerDialog::showBar);
    connect(model_, &AddServerView::noticeChanged, this, &AddServerDialog::showBar);
    // The signals tell of later changes, so the first state is drawn by hand. showSites ends in
    // showSelection, which therefore needs no call here.
    showSites();
    showForm();
    showBar();
}

void AddServerDialog::installMaker()
{
    // The model gets both callbacks before the dialog is built around it. The dialog is made
    // without a parent, so whoever asks the maker for it has to place and own it.
    ToolViews::setMaker(u"addserver"_s, [](const ToolViews::Request& request, const ToolWindows::CloseAction& close) {
        auto* model = new AddServerView(AddServerView::initialKind(request.kind), request.onMounted);
        model->onClose = close;
        model->onConnected = request.onConnected;
        return new AddServerDialog(model);
    });
}

// ---- The site column

QWidget* AddServerDialog::buildSiteColumn()
{
    siteColumn_ = new QWidget(content_);
    siteColumn_->setFixedWidth(siteColumnWidth);
    auto* column = new QVBoxLayout(siteColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(siteColumn_);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, which is what lets the rows shorten their texts;
    // without it they could be wider than the column, with no scroll bar to reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(6, 6, 6, 6);
    rowsLayout_->setSpacing(1);
    // Keeps a few rows together at the top instead of spreading them over the free height.
    rowsLayout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addWidget(addServerDivider(QFrame::HLine, siteColumn_));
    auto* bar = new QWidget(siteColumn_);
    bar->setFixedHeight(30);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, 12, 0);
    remove_ = new QToolButton(bar);
    remove_->setAutoRaise(true);
    remove_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    remove_->setIcon(SymbolImage::icon(u"trash"_s));
    remove_->setText(localized(u"Remove"_s));
    remove_->setFont(systemFont(12));
    remove_->setToolTip(localized(u"Remove the selected saved site"_s));
    // Clicking Remove leaves the keyboard focus where it was, for example in a field of the form.
    remove_->setFocusPolicy(Qt::NoFocus);
    connect(remove_, &QToolButton::clicked, this, [this] { model_->confirmRemoveSelected(); });
    barRow->addWidget(remove_);
    barRow->addStretch(1);
    column->addWidget(bar);
    return siteColumn_;
}

// Rebuilds the column from the model: old rows and header go, then the New Site row, the header if
// there are saved sites, and one row for each of them. New rows start unselected, hence the
// closing showSelection.
void AddServerDialog::showSites()
{
    // Rows may be asking for this from their own menu: they go later.
    for (AddServerSiteRow* row : std::as_const(rows_)) {
        // Deletion waits for the event loop, so the old row is hidden now; otherwise it would be
        // seen together with its replacement.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    if (header_) {
        header_->hide();
        header_->deleteLater();
        // Must not keep pointing at the dying label: with no saved sites nothing sets it again,
        // and savedSitesHeader() then has to give null.
        header_ = nullptr;
    }
    // takeAt hands over the layout item, not the widget in it. Deleting the item empties the
    // layout and leaves the widgets to their own deleteLater.
    while (rowsLayout_->count() > 0)
        delete rowsLayout_->takeAt(0);

    QWidget* list = rowsLayout_->parentWidget();
    auto* newRow = new AddServerSiteRow(AddServerView::newSiteID, u"plus.circle"_s, localized(u"New Site"_s),
                                        QString(), false, list);
    connect(newRow, &AddServerSiteRow::clicked, this, [this] { model_->newSite(); });
    rows_.append(newRow);
    rowsLayout_->addWidget(newRow);

    const QList<AddServerView::Site> sites = model_->sites();
    if (!sites.isEmpty()) {
        header_ = new QLabel(localized(u"Saved Sites"_s), list);
        header_->setFont(systemFont(11, QFont::DemiBold));
        header_->setContentsMargins(12, 10, 12, 2);
        QPalette secondary = header_->palette();
        secondary.setColor(QPalette::WindowText, addServerRole(PaletteColor::Role::secondaryLabel));
        header_->setPalette(secondary);
        rowsLayout_->addWidget(header_);
    }
    for (const AddServerView::Site& site : sites) {
        auto* row = new AddServerSiteRow(site.id(), site.symbolName(), site.title(), site.subtitle(), true, list);
        // The lambda holds a copy of the site, since the list it comes from ends with this
        // function. After a change of the sites the rows must be rebuilt to hold the new values.
        connect(row, &AddServerSiteRow::clicked, this, [this, site] { model_->select(site); });
        // No select is needed here: the first press of a double click has already emitted clicked,
        // which selected the site.
        connect(row, &AddServerSiteRow::doubleClicked, this, [this] { model_->logIn(); });
        // Opening the context menu emits no clicked, so the site has to be selected before logging
        // in; otherwise the login would use whichever site was selected before.
        connect(row, &AddServerSiteRow::logInRequested, this, [this, site] {
            model_->select(site);
            model_->logIn();
        });
        connect(row, &AddServerSiteRow::removeRequested, this, [this, site] { model_->remove(site); });
        rows_.append(row);
        rowsLayout_->addWidget(row);
    }
    showSelection();
}

void AddServerDialog::showSelection()
{
    // The New Site row takes part too: it is marked when the selected id is newSiteID. Remove,
    // however, needs a saved site to be selected.
    for (AddServerSiteRow* row : std::as_const(rows_))
        row->setSelected(row->id() == model_->selectedSite());
    remove_->setEnabled(model_->selectedSavedSite().has_value());
}

// ---- The session box

QWidget* AddServerDialog::buildSession()
{
    auto* pane = new AddServerSessionPane(content_);
    auto* inside = new QVBoxLayout(pane);
    const int side = AddServerSessionPane::outerMargin + 14;
    // The sides come to 12 + 14 = 26 and the bottom to 12 + 12 = 24; the top is counted from the
    // outline, so a taller caption pushes the form down.
    inside->setContentsMargins(side, pane->outlineTop() + 18, side, AddServerSessionPane::outerMargin + 12);
    inside->setSpacing(12);

    auto* chooser = new QVBoxLayout;
    chooser->setContentsMargins(0, 0, 0, 0);
    chooser->setSpacing(3);
    auto* protocol = new QLabel(localized(u"File protocol"_s), pane);
    protocol->setFont(systemFont(12));
    chooser->addWidget(protocol);
    kindPopup_ = new QComboBox(pane);
    kindPopup_->setFixedWidth(kindPopupWidth);
    // Entries are added in the order of all(), and showForm relies on that when it turns a kind
    // into an index. The raw value kept with each entry is what the handler below reads back.
    for (const AddServerKind kind : AddServerKinds::all())
        kindPopup_->addItem(AddServerKinds::label(kind), AddServerKinds::rawValue(kind));
    // activated is emitted for the user's choice and not for setCurrentIndex, so showForm can set
    // the pop-up without calling setKind again.
    connect(kindPopup_, &QComboBox::activated, this, [this](int index) {
        if (const auto kind = AddServerKinds::fromRawValue(kindPopup_->itemData(index).toString()))
            model_->setKind(*kind);
    });
    chooser->addWidget(kindPopup_, 0, Qt::AlignLeft);
    inside->addLayout(chooser);

    formLayout_ = new QVBoxLayout;
    formLayout_->setContentsMargins(0, 0, 0, 0);
    inside->addLayout(formLayout_, 1);
    pane->raiseCaption();
    return pane;
}

// Brings the pop-up in line with the model, then replaces the form unless the present one already
// belongs to this kind.
void AddServerDialog::showForm()
{
    const AddServerKind kind = model_->kind();
    kindPopup_->setCurrentIndex(int(AddServerKinds::all().indexOf(kind)));
    // form_ is a QPointer, so a form deleted elsewhere reads as null and is built again.
    if (form_ && formKind_ == kind)
        return;
    if (form_) {
        // The old form may still have a handler running, so it is deleted later; hidden, it takes
        // no room beside the new one until then.
        form_->hide();
        form_->deleteLater();
    }
    QWidget* parent = formLayout_->parentWidget();
    const auto nothing = [] {};
    switch (kind) {
    case AddServerKind::sftp: {
        SFTPView::Options options;
        options.canUploadSelection = true;
        options.onDisconnect = nothing;
        // Return is handled by this dialog's keyPressEvent, which presses Log In, so the form must
        // not connect on it as well.
        options.connectsOnReturn = false;
        options.dialogMode = true;
        form_ = new SFTPView(&model_->sftp(), options, parent);
        break;
    }
    case AddServerKind::ftp:
        form_ = new FTPView(&model_->ftp(), {true, nothing, true}, parent);
        break;
    case AddServerKind::s3:
    case AddServerKind::r2:
        // Both kinds work on the same object-store model and differ in the flavour passed to the
        // view. It is dereferenced unchecked, so flavor() has to know every kind that is led here.
        form_ = new ObjectStoreView(&model_->objectStore(), {true, *AddServerKinds::flavor(kind), true, nothing},
                                    parent);
        break;
    case AddServerKind::webdavDirect:
        form_ = new WebDAVView(&model_->webdav(), {true, nothing, true}, parent);
        break;
    case AddServerKind::smb:
    case AddServerKind::webdav:
    case AddServerKind::afp:
    case AddServerKind::nfs: {
        // The closure holds the model weakly and looks up onClose when it is called, so it does
        // nothing once the model is gone and sees a callback that was set later.
        QPointer<AddServerView> model(model_);
        form_ = new ConnectToServerView(
            model_->netfs(),
            [model] {
                if (model && model->onClose)
                    model->onClose();
            },
            true, parent);
        break;
    }
    }
    // Remembered for the early return above. The four kinds that share ConnectToServerView are
    // still told apart, so going from one to another makes a new view.
    formKind_ = kind;
    formLayout_->addWidget(form_);
}

// ---- The button bar

QWidget* AddServerDialog::buildButtonBar()
{
    auto* bar = new QWidget(content_);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    spinner_ = new QProgressBar(bar);
    // A range from 0 to 0 makes the bar show activity without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(24, 8);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);

    save_ = new QPushButton(localized(u"Save"_s), bar);
    // Keeps Save from becoming the default button when it has the focus; that place belongs to Log
    // In.
    save_->setAutoDefault(false);
    save_->setToolTip(localized(u"Save this site without connecting. With a saved site selected, this changes it."_s));
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    row->addWidget(save_);

    message_ = new QLabel(bar);
    message_->setTextFormat(Qt::PlainText);
    // Every line whole: the bar grows by the lines the message wraps into.
    message_->setWordWrap(true);
    message_->setFont(systemFont(11));
    // Lets the label become narrower than its longest word, so a message cannot force the bar and
    // the window wider.
    message_->setMinimumWidth(1);
    row->addWidget(message_, 1);
    // Takes up the free width while the message is hidden, which keeps Log In and Close at the
    // right edge. When the message shows, its stretch of 1 takes that room.
    row->addStretch(0);

    logIn_ = new QPushButton(localized(u"Log In"_s), bar);
    logIn_->setDefault(true);
    connect(logIn_, &QPushButton::clicked, this, [this] { model_->logIn(); });
    row->addWidget(logIn_);

    close_ = new QPushButton(bar);
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, [this] { model_->cancelOrClose(); });
    row->addWidget(close_);
    return bar;
}

// Draws the bar's whole state from the model, so it may be called after any signal. The message
// line has one place for two texts: an error in red comes before a notice in the secondary colour,
// and with neither it is hidden.
void AddServerDialog::showBar()
{
    const bool busy = model_->isBusy();
    spinner_->setVisible(busy);
    save_->setEnabled(!busy);
    logIn_->setEnabled(model_->canLogIn());
    close_->setText(busy ? localized(u"Cancel"_s) : localized(u"Close"_s));

    QPalette colours = message_->palette();
    if (const std::optional<QString> error = model_->currentError()) {
        colours.setColor(QPalette::WindowText, addServerRole(PaletteColor::Role::red));
        message_->setText(*error);
        message_->show();
    } else if (model_->notice()) {
        colours.setColor(QPalette::WindowText, addServerRole(PaletteColor::Role::secondaryLabel));
        message_->setText(*model_->notice());
        message_->show();
    } else {
        message_->clear();
        message_->hide();
    }
    message_->setPalette(colours);
}

// ---- Drawing and keys

void AddServerDialog::paintEvent(QPaintEvent*)
{
    // The colour is resolved at each painting, so a new look shows at the next repaint; the
    // dividers and the caption keep the colours they were built with.
    QPainter painter(this);
    painter.fillRect(rect(), addServerColor(RuduzovaPalette::current().surface));
}

void AddServerDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad arrives with KeypadModifier, so that one is let through. Return or
    // Escape with Shift, Control or the like goes on to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (logIn_->isEnabled())
                logIn_->click();
            // Accepted even while Log In is disabled, so Return then does nothing instead of going
            // on to a parent.
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Goes the same way as a mouse click, so Escape does what the button's present text
            // says.
            close_->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
