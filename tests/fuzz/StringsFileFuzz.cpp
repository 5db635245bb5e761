// Fuzzes the strings-file readers: bytes to text, the full reader, the line
// reader, and render/read-back of what the line reader found.
#include "core/localization/FormatSpecifiers.h"
#include "core/localization/StringsFile.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = StringsFile::decode(bytes);
    if (!text)
        return 0;
    if (const std::optional<StringsFile::Table> table = StringsFile::parse(*text))
        for (auto it = table->constBegin(); it != table->constEnd(); ++it)
            FormatSpecifiers::matches(it.key(), it.value());
    // What render writes, both readers read back.
    const StringsFile::EntryList entries = StringsFile::entries(*text);
    const QString rendered = StringsFile::render(entries, u"Header with */ inside"_s);
    if (StringsFile::entries(rendered) != entries)
        std::abort();
    if (!StringsFile::parse(rendered))
        std::abort();
    return 0;
}
