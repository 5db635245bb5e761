/*
 * Shows a search filter as a form and writes each change straight back through a pair of get and
 * set functions. Filling goes from filter to widgets, editing from widgets to filter, and a flag
 * shared by both keeps filling from being taken for editing. Sizes pass through two converters
 * between typed megabytes and bytes. The form holds no filter of its own, so every edit starts
 * from what the getter returns at that moment.
 */
#include "SearchFilterEditor.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ChromeColors.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

// A choice's position is also its row in the menu, used both to read a selection and to show a
// filter. The choice without a limit must stay first, because filling falls back to row 0.
const QList<SearchFilterEditor::ModifiedChoice>& SearchFilterEditor::modifiedChoices()
{
    static const QList<ModifiedChoice> choices{
        {std::nullopt, localized(u"Any time"_s)},   {1, localized(u"Today"_s)},
        {7, localized(u"Last 7 days"_s)},           {30, localized(u"Last 30 days"_s)},
        {365, localized(u"Last year"_s)},
    };
    return choices;
}

// Trims spaces and tabs, turns commas into points, checks the whole text against a pattern and
// only then converts it. "1,5" becomes 1.5 and gives 1572864 bytes. Fractions of a byte are
// dropped, so "0.0000001" gives a bound of 0, which is not the same as no bound.
std::optional<qint64> SearchFilterEditor::bytes(const QString& megabytesText)
{
    QString text = megabytesText;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    // Every comma becomes a point, so a comma never groups thousands: "1,000" reads as 1 megabyte,
    // and "1,000.5" turns into "1.000.5", which the pattern refuses.
    text = text.mid(start, end - start).replace(u',', u'.');
    // Accepts "5.", ".5" and "1e3" but not ".", "1e", words such as inf, or spaces inside the
    // number. Being static, the pattern is built once.
    static const QRegularExpression number(u"^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"_s);
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double megabytes = text.toDouble(&ok);
    // Text that fits the pattern can still exceed the range of a double, as 1e999 does.
    if (!ok || !std::isfinite(megabytes))
        return std::nullopt;
    const double value = std::trunc(megabytes * double(bytesPerMegabyte));
    // 2^63 is exactly representable; every double below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    // The product needs its own check: 1e305 is finite, but times 1048576 it is not. 1e13
    // megabytes stay finite yet exceed the limit. The lower end is compared strictly because -2^63
    // itself still fits.
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return qint64(value);
}

// Integer division drops the rest: 1572864 bytes show as "1", and a bound below one megabyte shows
// as "0", while a missing bound leaves the field empty.
QString SearchFilterEditor::megabytesText(const std::optional<qint64>& bytes)
{
    return bytes ? QString::number(*bytes / bytesPerMegabyte) : QString();
}

SearchFilterEditor::SearchFilterEditor(Binding filter, QWidget* parent) : QWidget(parent), filter_(std::move(filter))
{
    setFixedWidth(editorWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* title = new QLabel(localized(u"Search conditions"_s), this);
    title->setFont(systemFont(13, QFont::DemiBold));
    column->addWidget(title);

    // Puts a label and its control in one row, the control taking the spare width. The buddy link
    // ties the label to the control for keyboard shortcuts and accessibility.
    const auto labelled = [this, column](const QString& label, QWidget* control) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* text = new QLabel(label, this);
        text->setBuddy(control);
        row->addWidget(text);
        row->addWidget(control, 1);
        column->addLayout(row);
    };
    // The rows must keep the order of SearchFilter::allKinds, since the selection handler and fill
    // both translate between row and kind by position.
    kind_ = new QComboBox(this);
    kind_->addItem(localized(u"Files and folders"_s));
    kind_->addItem(localized(u"Files"_s));
    kind_->addItem(localized(u"Folders"_s));
    labelled(localized(u"Kind"_s), kind_);

    const auto field = [this](const QString& prompt) {
        auto* line = new QLineEdit(this);
        line->setPlaceholderText(prompt);
        return line;
    };
    extensions_ = field(localized(u"Extensions, e.g. pdf, docx"_s));
    column->addWidget(extensions_);
    auto* sizes = new QHBoxLayout;
    minimum_ = field(localized(u"Min MB"_s));
    maximum_ = field(localized(u"Max MB"_s));
    sizes->addWidget(minimum_, 1);
    sizes->addWidget(new QLabel(u"–"_s, this));
    sizes->addWidget(maximum_, 1);
    column->addLayout(sizes);

    modified_ = new QComboBox(this);
    for (const ModifiedChoice& choice : modifiedChoices())
        modified_->addItem(choice.label);
    labelled(localized(u"Modified"_s), modified_);
    tag_ = field(localized(u"Tag"_s));
    column->addWidget(tag_);
    content_ = field(localized(u"Text inside files"_s));
    column->addWidget(content_);
    auto* note = new QLabel(localized(u"Searching file contents uses the search engine and can take longer."_s), this);
    note->setWordWrap(true);
    note->setFont(systemFont(10));
    ChromeColors::makeSecondary(note);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    clearButton_ = new QPushButton(localized(u"Clear"_s), this);
    // In a dialog, an auto-default button can be triggered by Enter, so pressing Enter in a text
    // field could otherwise clear the conditions.
    clearButton_->setAutoDefault(false);
    buttons->addWidget(clearButton_);
    column->addLayout(buttons);

    // Runs before the connections are made, so the first values reach the widgets without any
    // handler being called.
    fill();

    // The index is -1 when a menu has no selection, hence the lower bound.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < qsizetype(SearchFilter::allKinds.size()))
            edit([index](SearchFilter& f) { f.kind = SearchFilter::allKinds[index]; });
    });
    // The text is captured by reference, which holds because edit runs the change before it
    // returns.
    connect(extensions_, &QLineEdit::textChanged, this, [this](const QString& text) {
        edit([&text](SearchFilter& f) { f.extensions = SearchFilter::parseExtensions(text); });
    });
    // Runs on each keystroke, so an unfinished number removes the bound for a moment: on the way
    // to "1e3", the text "1e" gives none.
    connect(minimum_, &QLineEdit::textChanged, this,
            [this](const QString& text) { edit([&text](SearchFilter& f) { f.minimumBytes = bytes(text); }); });
    connect(maximum_, &QLineEdit::textChanged, this,
            [this](const QString& text) { edit([&text](SearchFilter& f) { f.maximumBytes = bytes(text); }); });
    connect(modified_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < modifiedChoices().size())
            edit([index](SearchFilter& f) { f.modifiedWithinDays = modifiedChoices().at(index).days; });
    });
    // Tag and content go into the filter exactly as typed, spaces included.
    connect(tag_, &QLineEdit::textChanged, this,
            [this](const QString& text) { edit([&text](SearchFilter& f) { f.tag = text; }); });
    connect(content_, &QLineEdit::textChanged, this,
            [this](const QString& text) { edit([&text](SearchFilter& f) { f.content = text; }); });
    connect(clearButton_, &QPushButton::clicked, this, &SearchFilterEditor::clear);
}

QString SearchFilterEditor::extensionsText() const { return extensions_->text(); }
QString SearchFilterEditor::minimumMB() const { return minimum_->text(); }
QString SearchFilterEditor::maximumMB() const { return maximum_->text(); }
// These setters act like typing: setText emits textChanged when the text differs, and the handler
// writes the filter.
void SearchFilterEditor::setExtensionsText(const QString& text) { extensions_->setText(text); }
void SearchFilterEditor::setMinimumMB(const QString& text) { minimum_->setText(text); }
void SearchFilterEditor::setMaximumMB(const QString& text) { maximum_->setText(text); }

// Reads the whole filter, changes one condition and writes it back, so conditions changed
// elsewhere in the meantime survive. Does nothing during filling or when either half of the
// binding is missing.
void SearchFilterEditor::edit(const std::function<void(SearchFilter&)>& change)
{
    if (filling_ || !filter_.get || !filter_.set)
        return;
    SearchFilter filter = filter_.get();
    change(filter);
    filter_.set(filter);
    // Asks the getter again instead of using the local copy, so the button follows what the
    // binding actually holds.
    clearButton_->setEnabled(!filter_.get().isEmpty());
}

// Shows the bound filter, or an empty one when there is no getter, without writing anything back.
void SearchFilterEditor::fill()
{
    const SearchFilter filter = filter_.get ? filter_.get() : SearchFilter();
    // Once the signals are connected, each assignment below would otherwise come back as an edit.
    // A bound of 1572864 bytes, shown as "1", would then be cut to 1048576.
    filling_ = true;
    const auto kind = std::find(SearchFilter::allKinds.begin(), SearchFilter::allKinds.end(), filter.kind);
    kind_->setCurrentIndex(int(kind - SearchFilter::allKinds.begin()));
    extensions_->setText(filter.extensions.join(u", "_s));
    minimum_->setText(megabytesText(filter.minimumBytes));
    maximum_->setText(megabytesText(filter.maximumBytes));
    // An age that is not among the choices, such as 14 days, shows as the first row, while the
    // filter keeps its 14.
    int modified = 0;
    for (qsizetype i = 0; i < modifiedChoices().size(); ++i)
        if (modifiedChoices().at(i).days == filter.modifiedWithinDays)
            modified = int(i);
    modified_->setCurrentIndex(modified);
    tag_->setText(filter.tag);
    content_->setText(filter.content);
    filling_ = false;
    // Set here directly because edit, which normally updates the button, returns early during
    // filling.
    clearButton_->setEnabled(!filter.isEmpty());
}

// Writes the empty filter in one step and then refills the widgets under the flag, so the setter
// is not called again for each field.
void SearchFilterEditor::clear()
{
    if (filter_.set)
        filter_.set(SearchFilter());
    fill();
}

// Reports on hiding by whatever means, not only through a particular button.
void SearchFilterEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}
