// Quick-bar query text: classified, then matched against the built-in
// command table and every match resolved, with and without a selection.
#include "core/commands/BuiltinCommands.h"
#include "core/commands/CommandRegistry.h"
#include "core/commands/IntentResolver.h"

#include <cstddef>
#include <cstdint>

// Checks quick-bar matching for each input twice, once with the raw text and once with the text
// the resolver put in its intent. The registry is static, so the built-in table is loaded on the
// first run and reused. A broken rule traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CommandRegistry registry(BuiltinCommands::all());
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QuickBarIntent intent = IntentResolver::resolve(text);
    for (const QString& query : {text, intent.text}) {
        const QList<CommandMatch> matches = registry.match(query);
        if (matches.size() > registry.commands.size())
            __builtin_trap();
        for (qsizetype i = 0; i < matches.size(); ++i) {
            const CommandMatch& match = matches[i];
            // Equal neighbours pass: scores 90, 90, 40 are in order, 40, 90 trap.
            if (i > 0 && match.score > matches[i - 1].score)
                __builtin_trap();
            // An argument may come only with a score of exactly 90.
            if (match.argument && match.score != 90)
                __builtin_trap();
            for (const bool hasSelection : {false, true})
                if (!registry.descriptor(match.commandID) && registry.resolve(match, hasSelection).kind
                        != CommandResolution::Kind::needsArgument)
                    __builtin_trap();
        }
    }
    return 0;
}
