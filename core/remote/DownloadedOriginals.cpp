#include "DownloadedOriginals.h"

#include <functional>

namespace DownloadedOriginals {

Deletion deletable(const QStringList& chosen, const Listing& read, const Listing& now)
{
    Deletion deletion;
    QHash<QString, QStringList> children;
    for (auto item = now.cbegin(); item != now.cend(); ++item) {
        const qsizetype slash = item.key().lastIndexOf(u'/');
        if (slash > 0)
            children[item.key().left(slash)].append(item.key());
    }
    // Adds to `going` what goes of the item; whether it goes whole.
    const std::function<bool(const QString&, QStringList&)> visit = [&](const QString& path, QStringList& going) {
        const auto there = now.constFind(path);
        if (there == now.cend())
            return true; // gone already: nothing of it is left to keep
        const auto listed = read.constFind(path);
        if (listed == read.cend()) {
            deletion.added.append(path);
            return false;
        }
        if (ChangeGuard::listed(*listed, *there) != ChangeGuard::Verdict::same) {
            deletion.changed.append(path);
            return false;
        }
        if (there->kind != ChangeGuard::Listed::Kind::folder) {
            deletion.files.append(path);
            going.append(path);
            return true;
        }
        QStringList inside;
        bool whole = true;
        QStringList held = children.value(path);
        held.sort();
        for (const QString& child : held)
            whole = visit(child, inside) && whole;
        if (whole) {
            deletion.folders.append(path);
            going.append(path);
        } else {
            going.append(inside);
        }
        return whole;
    };
    for (const QString& name : chosen)
        visit(name, deletion.going);
    deletion.going.sort();
    deletion.files.sort();
    deletion.folders.sort();
    deletion.added.sort();
    deletion.changed.sort();
    return deletion;
}

} // namespace DownloadedOriginals
