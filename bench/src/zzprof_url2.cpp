/*
 * Checks whether setting a path in TolerantMode on a copied file URL gives the same URL as
 * QUrl::fromLocalFile. It tries the ASCII characters first and prints only differences, then a few
 * harder names and prints each result.
 */
#include "platform/FileOps.h"
#include <QUrl>
#include <cstdio>
int main()
{
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/"));
    int bad = 0;
    for (int c = 1; c < 128; ++c) {
        if (c == '/') continue;
        // The character stands both inside the name and at its end, as its place may matter. The
        // slash is left out because it would split the name.
        QString name = QStringLiteral("a") + QChar(c) + QStringLiteral("b") + QChar(c);
        QString path = QStringLiteral("/x y/") + name;
        QUrl ref = QUrl::fromLocalFile(path);
        QUrl u = base; u.setPath(path, QUrl::TolerantMode);
        bool eq = ref == u && ref.toString(QUrl::FullyEncoded) == u.toString(QUrl::FullyEncoded) && ref.toLocalFile() == u.toLocalFile() && ref.path() == u.path() && qHash(ref) == qHash(u) && ref.toString() == u.toString();
        if (!eq) { ++bad; std::printf("differs for %d '%c': %s vs %s\n", c, c, qPrintable(ref.toString(QUrl::FullyEncoded)), qPrintable(u.toString(QUrl::FullyEncoded))); }
    }
    // Names with percent sequences, whole and broken, and names beyond ASCII, one with a lone
    // surrogate. They do not add to the count of bad ones.
    for (QString name : {QStringLiteral("a%41b"), QStringLiteral("caf\u00e9"), QString(QString(QChar(0xDCE9)) + QStringLiteral("x")), QStringLiteral("\U0001F600 smile"), QStringLiteral("%zz"), QStringLiteral("a%2"), QStringLiteral("%%41")}) {
        QString path = QStringLiteral("/x y/") + name;
        QUrl ref = QUrl::fromLocalFile(path);
        QUrl u = base; u.setPath(path, QUrl::TolerantMode);
        bool eq = ref == u && ref.toString(QUrl::FullyEncoded) == u.toString(QUrl::FullyEncoded) && ref.toLocalFile() == u.toLocalFile() && ref.path() == u.path() && qHash(ref) == qHash(u) && ref.toString() == u.toString();
        std::printf("%s: %d (%s vs %s)\n", qPrintable(name), eq, qPrintable(ref.toString(QUrl::FullyEncoded)), qPrintable(u.toString(QUrl::FullyEncoded)));
    }
    std::printf("bad %d\n", bad);
}
