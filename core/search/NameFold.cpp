/*
 * Folds the case of UTF-8 text without changing its byte length. foldInto handles ASCII directly
 * and decodes, folds and encodes other characters; whatever cannot be decoded, or would change
 * length, is copied as it is.
 */
#include "NameFold.h"

#include <QChar>

#include <cstring>

namespace {

// Decodes one UTF-8 sequence at s (n bytes left); returns its length, or 0
// when the bytes are not a valid sequence.
int decodeUtf8(const unsigned char* s, size_t n, char32_t& cp)
{
    const unsigned char c = s[0];
    int len;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms.
    // ASCII also gives 0 here; foldInto handles it before calling.
    if (c < 0xC2)
        return 0;
    if (c < 0xE0) {
        len = 2;
        cp = c & 0x1F;
    } else if (c < 0xF0) {
        len = 3;
        cp = c & 0x0F;
    } else if (c < 0xF5) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (size_t(len) > n)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, values above U+10FFFF and surrogates, which are not valid UTF-8
    // although their bytes have the right pattern.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

int utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes utf8Length(cp) bytes without a terminating zero; out must have room for them.
void encodeUtf8(char32_t cp, char* out)
{
    switch (utf8Length(cp)) {
    case 1:
        out[0] = char(cp);
        break;
    case 2:
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        break;
    case 3:
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        break;
    default:
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
        break;
    }
}
} // namespace

namespace NameFold {

void foldInto(std::string_view text, char* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int len = decodeUtf8(s + i, n - i, cp);
        if (len == 0) {
            // Only this one byte is passed over, so a valid character right after it is still
            // folded.
            out[i] = char(c);
            ++i;
            continue;
        }
        const char32_t folded = QChar::toCaseFolded(cp);
        // É (C3 89) becomes é (C3 A9), two bytes each. The Kelvin sign U+212A takes three bytes
        // and folds to the one-byte k, so it is kept.
        if (folded != cp && utf8Length(folded) == len)
            encodeUtf8(folded, out + i);
        else
            std::memcpy(out + i, s + i, size_t(len));
        i += size_t(len);
    }
}

QByteArray fold(std::string_view text)
{
    QByteArray out(qsizetype(text.size()), Qt::Uninitialized);
    foldInto(text, out.data());
    return out;
}

} // namespace NameFold
