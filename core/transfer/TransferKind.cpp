#include "TransferKind.h"

using namespace Qt::StringLiterals;

QString toString(TransferKind kind)
{
    switch (kind) {
    case TransferKind::copy: return u"copy"_s;
    case TransferKind::move: return u"move"_s;
    }
    return {};
}

std::optional<TransferKind> transferKindFromString(const QString& raw)
{
    for (TransferKind kind : {TransferKind::copy, TransferKind::move})
        if (toString(kind) == raw)
            return kind;
    return std::nullopt;
}
