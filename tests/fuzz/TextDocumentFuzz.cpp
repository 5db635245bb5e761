// Bytes of any file handed to the text compare. Decoding either fails or
// gives a document whose bytes decode again to the same document: no codec
// may substitute a character, so writing back loses nothing. The line diff
// of the document against itself with a line dropped keeps every line once.
#include "core/compare/TextDiff.h"
#include "core/compare/TextDocument.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto document = TextDocument::fromData(bytes);
    if (!document)
        return 0;
    const std::optional<QByteArray> written = document->data();
    if (!written)
        __builtin_trap(); // every decoded text can be written in its own encoding
    // Read again, the written bytes give the same document. The one way out: a
    // UTF-8 mark before text that is not UTF-8 is dropped for good, and without
    // it a 0x00 near the start means binary.
    const auto again = TextDocument::fromData(*written);
    const bool markDropped = bytes.startsWith("\xEF\xBB\xBF") && document->encoding != TextDocument::Encoding::utf8BOM;
    if (markDropped)
        return 0;
    if (!again) {
        if (!written->left(TextDocument::binaryProbeLength).contains('\0'))
            __builtin_trap();
    } else if (*again != *document) {
        __builtin_trap();
    }
    if (document->lines.size() <= 200) {
        QStringList shorter = document->lines;
        if (!shorter.isEmpty())
            shorter.removeAt(shorter.size() / 2);
        const QList<DiffRow> rows = TextDiff::rows(document->lines, shorter, {true, true}, 500);
        int left = 0, right = 0;
        for (const DiffRow& row : rows) {
            if (row.left && *row.left != left++)
                __builtin_trap();
            if (row.right && *row.right != right++)
                __builtin_trap();
        }
        if (left != document->lines.size() || right != shorter.size())
            __builtin_trap();
    }
    return 0;
}
