#pragma once
// The first thing that makes an organize rule unusable.

#include "RuleCondition.h"

struct RuleProblem {
    enum class Kind {
        invalidCondition,    // a condition of `field` cannot be used
        noSource,            // the source path is empty
        noDestination,       // a move or copy rule has no destination
        destinationIsSource, // a move or copy rule's destination is its source folder
        noRename,            // a rename rule has no rename rule that does anything
        noTags,              // a tag rule neither adds nor removes a tag
    };
    Kind kind = Kind::noSource;
    RuleCondition::Field field = RuleCondition::Field::extensions; // invalidCondition only

    static RuleProblem invalidCondition(RuleCondition::Field field) { return {Kind::invalidCondition, field}; }
    static RuleProblem of(Kind kind) { return {kind, RuleCondition::Field::extensions}; }

    // Same case and, for invalidCondition, the same field.
    bool operator==(const RuleProblem& other) const
    {
        return kind == other.kind && (kind != Kind::invalidCondition || field == other.field);
    }
};
