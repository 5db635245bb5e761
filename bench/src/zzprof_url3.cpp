/*
 * Prints whether QFile::decodeName and FileOps::decodePath agree on seven byte strings, valid and
 * invalid UTF-8 among them, with the length of both results.
 */
#include "platform/FileOps.h"
#include <QFile>
#include <cstdio>
int main()
{
    for (QByteArray b : {QByteArray("\xEF\xBB\xBF" "abc"), QByteArray("a\xEF\xBF\xBE"), QByteArray("a\xEF\xBF\xBF"), QByteArray("\xF4\x8F\xBF\xBF"), QByteArray("caf\xC3\xA9"), QByteArray("\xC0\x80"), QByteArray("\xED\xA0\x80")}) {
        QString a = QFile::decodeName(b), c = FileOps::decodePath(b);
        std::printf("%s equal=%d sizes %lld %lld\n", b.toHex().constData(), a == c, (long long)a.size(), (long long)c.size());
    }
}
