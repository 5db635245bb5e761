// A name with a line break or a tab in a one-line edit field: shown with
// its marks, one for each character, and taken back with every character the
// user left alone; an edit that cannot be told apart from a mark is refused.
#include "app/looks/OneLineText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(OneLineFieldTest, MarksAreShownOneForOneAndWhatIsLeftAloneComesBack)
{
    const struct {
        const char* what;
        QString name;
        QString shown;
        QString edited;
        std::optional<QString> result;
    } cases[] = {
        {"unchanged", u"two\nlines.txt"_s, u"two⏎lines.txt"_s, u"two⏎lines.txt"_s, u"two\nlines.txt"_s},
        {"typed at the end", u"two\nlines.txt"_s, u"two⏎lines.txt"_s, u"two⏎lines.txt2"_s, u"two\nlines.txt2"_s},
        {"a tab kept, the front replaced", u"a\tb.txt"_s, u"a⇥b.txt"_s, u"new⇥b.txt"_s, u"new\tb.txt"_s},
        {"the mark deleted", u"x\ny.txt"_s, u"x⏎y.txt"_s, u"xy.txt"_s, u"xy.txt"_s},
        {"a CR LF pair shows two marks", u"a\r\nb"_s, u"a⏎⏎b"_s, u"a⏎⏎bc"_s, u"a\r\nbc"_s},
        {"a mark typed where the name has a line break", u"m\nn.txt"_s, u"m⏎n.txt"_s, u"m⏎n.txt⏎"_s, std::nullopt},
        {"a mark typed in a name without one", u"plain.txt"_s, u"plain.txt"_s, u"plain⏎.txt"_s, u"plain⏎.txt"_s},
        {"marks swapped", u"a\n\tb"_s, u"a⏎⇥b"_s, u"a⇥⏎b"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(oneLineField(c.name), c.shown);
        EXPECT_EQ(nameFromOneLineField(c.name, c.edited), c.result);
    }
}

} // namespace
