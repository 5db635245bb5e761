/*
 * Times four ways of turning a folder and 100,000 file names into URLs, and three ways of decoding
 * the names alone. Each way runs over the whole list, and the results are kept so that the URLs
 * can be compared at the end.
 */
#include "BenchSupport.h"
#include "platform/FileOps.h"
#include "platform/LocalURL.h"
#include <QUrl>
#include <QFile>
#include <cstdio>
using namespace BenchSupport;
int main()
{
    std::vector<QByteArray> names;
    for (int i = 0; i < 100000; ++i) names.push_back("Document " + QByteArray::number(i) + ".pdf");
    const QByteArray folder = "/var/tmp/vorel-bench-listing.abcdef/folder";
    std::vector<QUrl> out(names.size());
    double a = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) out[i] = LocalURL::child(folder, names[i]); });
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/"));
    const QString fp = FileOps::decodePath(folder) + u'/';
    std::vector<QUrl> out2(names.size());
    // Copies a file URL and replaces only its path; DecodedMode takes a percent sign in the name
    // literally.
    double b = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { QUrl u = base; u.setPath(fp + QString::fromLatin1(names[i]), QUrl::DecodedMode); out2[i] = u; } });
    std::vector<QUrl> out3(names.size());
    double c = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { out3[i] = QUrl::fromLocalFile(fp + QString::fromLatin1(names[i])); } });
    // This writes over out2, so the first equality flag printed below compares LocalURL::child
    // with the TolerantMode results, not the DecodedMode ones.
    double d = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { QUrl u = base; u.setPath(fp + QString::fromLatin1(names[i]), QUrl::TolerantMode); out2[i] = u; } });
    std::vector<QString> s(names.size());
    double e = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { s[i] = QFile::decodeName(names[i]); } });
    double f = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { s[i] = QString::fromLatin1(names[i]); } });
    double g = timedMs([&] { for (size_t i = 0; i < names.size(); ++i) { s[i] = FileOps::decodePath(names[i]); } });
    std::printf("child %.1f  copy+setPath %.1f  fromLocalFile %.1f tolerant %.1f decodeName %.1f latin1 %.1f decodePath %.1f equal %d %d\n", a, b, c, d, e,f,g, out == out2, out == out3);
}
