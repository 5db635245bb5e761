// In every look: the current sidebar row keeps its symbol visible on the
// highlight, and the inactive pane header is quieter than the active one with
// texts that read on it.
#include "app/window/PaneView.h"

#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/sidebar/views/NavRow.h"

#include "tests/support/TestHome.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text colour as it shows over the fill (its alpha blended in).
QColor over(const QColor& text, const QColor& fill)
{
    const double a = text.alphaF();
    return QColor::fromRgbF(text.redF() * a + fill.redF() * (1 - a), text.greenF() * a + fill.greenF() * (1 - a),
                            text.blueF() * a + fill.blueF() * (1 - a));
}

class LookContrastTest : public ::testing::Test {
protected:
    void TearDown() override { RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS); }
};

TEST_F(LookContrastTest, TheCurrentSidebarRowsSymbolStandsOutOfTheHighlight)
{
    for (const RuduzovaStyle style : RuduzovaStyle::allCases()) {
        RuduzovaStyle::setCurrentStyle(style);
        // Symbols whose own colours are close to a blue or grey highlight.
        for (const auto& [symbol, tint] : {std::pair{u"doc"_s, QColor(0x8E, 0x8E, 0x93)},
                                            std::pair{u"photo"_s, QColor(0x00, 0x7A, 0xFF)}}) {
            NavRow row(QString(), NavRow::Icon{{}, symbol, tint}, 0); // no title: only the symbol draws
            row.setCurrent(true);
            row.resize(240, 28);
            const QImage image = row.grab().toImage();
            // The highlight: a pixel of the row's far end, clear of text and symbols.
            const QColor highlight = image.pixelColor(image.width() - 30, image.height() / 2);
            double best = 1;
            for (int y = 4; y < image.height() - 4; ++y)
                for (int x = 0; x < 60; ++x)
                    best = std::max(best, contrast(image.pixelColor(x, y), highlight));
            EXPECT_GE(best, 2.0) << style.rawValue().toStdString() << " " << symbol.toStdString();
        }
    }
}

TEST_F(LookContrastTest, TheInactivePaneHeaderIsQuieterAndItsTextsRead)
{
    const QString folder = TestHome::makeScratchFolder(u"Letters"_s);
    for (const RuduzovaStyle style : RuduzovaStyle::allCases()) {
        RuduzovaStyle::setCurrentStyle(style);
        const QColor surface = RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark());
        PaneTabs tabs(QUrl::fromLocalFile(folder));
        PaneView view(&tabs, PaneActions{});
        view.setShowsHeader(true);
        view.resize(600, 300);
        view.show();
        double prominence[2] = {0, 0};
        for (const bool active : {false, true}) {
            view.setActive(active);
            PaneHeader* header = view.header();
            const QImage image = header->grab().toImage();
            const QColor fill = image.pixelColor(image.width() - 4, image.height() / 2);
            prominence[active] = ChromeColors::difference(fill, surface);
            const std::string what = style.rawValue().toStdString() + (active ? " active" : " inactive");
            const QColor title = header->titleLabel()->palette().color(QPalette::WindowText);
            const QColor path = header->pathLabel()->palette().color(QPalette::WindowText);
            EXPECT_GE(contrast(over(title, fill), fill), 4.5) << what;
            EXPECT_GE(contrast(over(path, fill), fill), 3.0) << what;
        }
        // The active header stands out of the window more than the inactive one.
        EXPECT_LT(prominence[false], prominence[true]) << style.rawValue().toStdString();
    }
}

} // namespace
