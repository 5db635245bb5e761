/*
 * Converts Unix mode bits to and from text. Both symbolic directions walk the owner, group and
 * others triplets with the same shifts, 6, 3 and 0, and take each triplet's special bit from
 * specialBits, so modeFromSymbolic() reads what symbolic() writes back to the same twelve bits.
 * The parsers give up at the first character out of place and never return a partial mode.
 */
#include "PermissionMode.h"

#include "RemoteText.h"

using namespace Qt::StringLiterals;

namespace PermissionMode {

namespace {

constexpr int permissionBitsMask = 07777;

bool isModeTypeLetter(QChar c)
{
    return u"-dlcbps"_s.contains(c);
}

} // namespace

std::optional<int> modeFromSymbolic(QStringView symbolic)
{
    QStringView text = symbolic;
    // A nine-character text keeps its leading "-", which there stands for the owner's missing read
    // bit, not for a plain file.
    if (text.size() >= 10 && isModeTypeLetter(text.front()))
        text = text.mid(1);
    if (text.size() < 9)
        return std::nullopt;

    int mode = 0;
    for (int p = 0; p < 9; ++p) {
        const int triplet = p / 3;
        const int shift = 6 - 3 * triplet;
        const QChar c = text[p];
        if (c == u'-')
            continue;
        switch (p % 3) {
        case 0:
            if (c != u'r')
                return std::nullopt;
            mode |= 4 << shift;
            break;
        case 1:
            if (c != u'w')
                return std::nullopt;
            mode |= 2 << shift;
            break;
        default: {
            const bool others = triplet == 2;
            const QChar withExecute = others ? u't' : u's';
            const QChar withoutExecute = others ? u'T' : u'S';
            if (c == u'x')
                mode |= 1 << shift;
            else if (c == withExecute)
                mode |= specialBits[triplet] | (1 << shift);
            else if (c == withoutExecute)
                mode |= specialBits[triplet];
            else
                return std::nullopt;
        }
        }
    }
    return mode;
}

QString symbolic(int mode)
{
    QString out;
    out.reserve(9);
    for (int triplet = 0; triplet < 3; ++triplet) {
        const int shift = 6 - 3 * triplet;
        out += mode & (4 << shift) ? u'r' : u'-';
        out += mode & (2 << shift) ? u'w' : u'-';
        const bool execute = mode & (1 << shift);
        if (mode & specialBits[triplet]) {
            const QChar letter = triplet == 2 ? u't' : u's';
            out += execute ? letter : letter.toUpper();
        } else {
            out += execute ? u'x' : u'-';
        }
    }
    return out;
}

QString octal(int mode)
{
    // The mask drops any file type bits, so 0100644 gives "644".
    return QString::number(mode & permissionBitsMask, 8).rightJustified(3, u'0');
}

std::optional<int> modeFromOctal(QStringView octal)
{
    const QStringView digits = RemoteText::trimmedBlanks(octal);
    if (digits.size() != 3 && digits.size() != 4)
        return std::nullopt;
    int mode = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'7')
            return std::nullopt;
        // "755" runs through 7, 61 and 493, which is 0755; the limit of four digits keeps the
        // result within 07777.
        mode = mode * 8 + (c.unicode() - u'0');
    }
    return mode;
}

} // namespace PermissionMode
