/*
 * Gives GoogleTest a text form for activity types when an assertion fails. GoogleTest finds
 * PrintTo through the namespace of its argument, so these overloads must stay in the namespace of
 * the types they print. Records and changes go through the JSON encoder, while undo steps are
 * written out by kind.
 */
#pragma once
// Readable GoogleTest output for activity records and undo steps: the JSON
// line of a record or change instead of its bytes in memory.

#include "core/activity/ActivityRecordJson.h"
#include "core/activity/ActivityUndoStep.h"

#include <ostream>

// The encoder is given a list here, so the single change is wrapped in one. A change that cannot
// be encoded prints a fixed note instead.
inline void PrintTo(const ActivityRecord::Change& change, std::ostream* out)
{
    *out << ActivityRecordJson::encode(QList<ActivityRecord::Change>{change}).value_or("<no JSON form>").toStdString();
}

inline void PrintTo(const ActivityRecord& record, std::ostream* out)
{
    *out << ActivityRecordJson::encode(record).value_or("<no JSON form>").toStdString();
}

inline void PrintTo(const ActivityUndoStep& step, std::ostream* out)
{
    // The kinds have different fields, so if constexpr compiles for each kind only its own branch.
    // The last branch takes whatever is left and needs path, reason and item; a new kind without
    // these must get a branch of its own or this will not compile.
    std::visit(
        [out](const auto& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, ActivityUndoStep::MoveBack>)
                *out << "moveBack " << action.from.toLocalFile().toStdString() << " -> "
                     << action.to.toLocalFile().toStdString() << (action.intoKept ? " (into what stayed)" : "");
            else if constexpr (std::is_same_v<Action, ActivityUndoStep::Rename>)
                *out << "rename " << action.item.toLocalFile().toStdString() << " to " << action.to.toStdString();
            else if constexpr (std::is_same_v<Action, ActivityUndoStep::Remove>)
                *out << "remove " << action.item.toLocalFile().toStdString();
            else if constexpr (std::is_same_v<Action, ActivityUndoStep::RestoreTags>)
                *out << "restoreTags " << action.item.toLocalFile().toStdString() << " ("
                     << action.encoded.join(u',').toStdString() << ")";
            else if constexpr (std::is_same_v<Action, ActivityUndoStep::RemoveFolderIfEmpty>)
                *out << "removeFolderIfEmpty " << action.folder.toLocalFile().toStdString();
            else {
                *out << "skip \"" << action.path.toStdString() << "\" reason " << int(action.reason);
                if (!action.item.isEmpty())
                    *out << " item \"" << action.item.toStdString() << "\"";
            }
        },
        step.action);
}
