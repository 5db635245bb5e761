#pragma once
// Windows of ours as other programs read them back from the X server: xwd
// (and the screenshot tools built on it) reads a window colormap by
// colormap, and a window whose colormap it cannot place comes out black.
// Helpers of the check programs that run on a private Xvfb (xcb only).

#include <QImage>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace XwdReadBack {

// The window (or, for a null window, the whole screen) as xwd reads it
// back, or a null image.
inline QImage image(const QWidget* window)
{
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), window ? QStringList{QStringLiteral("-silent"), QStringLiteral("-id"),
                                                          QString::number(window->winId())}
                                            : QStringList{QStringLiteral("-silent"), QStringLiteral("-root")});
    if (!xwd.waitForFinished(20000) || xwd.exitCode() != 0)
        return {};
    const QByteArray dump = xwd.readAllStandardOutput();
    const auto field = [&](int index) -> quint32 {
        if (dump.size() < (index + 1) * 4)
            return 0;
        const auto* bytes = reinterpret_cast<const uchar*>(dump.constData()) + index * 4;
        return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
    };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colors = field(19);
    const qint64 start = qint64(headerSize) + qint64(colors) * 12;
    // A window whose parts have colormaps of their own is read part by part
    // and said to be of 24 bits a pixel, still stored in four bytes.
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || bytesPerLine < width * 4
        || dump.size() < start + qint64(bytesPerLine) * height)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y)
        for (quint32 x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(dump.constData()) + start + y * bytesPerLine + x * 4;
            const quint32 pixel = byteOrder ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                                            : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
            image.setPixel(int(x), int(y), 0xff000000u | (pixel & 0xffffffu));
        }
    return image;
}

inline bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24;
}

// How much of `shown` is the same as `drawn` (same size), leaving out the
// pixels in `covered`.
inline double sameShare(const QImage& shown, const QImage& drawn, const QRect& covered = {})
{
    if (shown.size() != drawn.size() || drawn.isNull())
        return 0;
    qint64 same = 0;
    qint64 all = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            if (covered.contains(x, y))
                continue;
            ++all;
            same += near(shown.pixel(x, y), drawn.pixel(x, y)) ? 1 : 0;
        }
    return all ? double(same) / double(all) : 0.0;
}

} // namespace XwdReadBack
