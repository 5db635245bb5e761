#pragma once
// Bytes as a test message shows them: each byte that is not plain ASCII or
// is a control character escaped ("\xff", "\x0a"), so that two names that
// differ in a byte never read alike.

#include <QByteArray>
#include <QString>

#include <string>

inline std::string shownBytes(const QByteArray& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            text += QString::asprintf("\\x%02x", byte).toStdString();
        else
            text += c;
    }
    return text;
}
