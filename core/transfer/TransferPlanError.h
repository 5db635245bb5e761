#pragma once
// The errors of planning a copy or move. They carry no text of their own; the
// file operations show transferErrorMessage(). Two errors are equal when they
// are the same case with equal payloads.

#include <QString>

struct TransferPlanError {
    enum class Kind {
        destinationInsideSource, // name: the source's name
        nothingSelected,
        destinationMissing,
        alreadyInDestination,
    };

    Kind kind = Kind::nothingSelected;
    QString name; // destinationInsideSource only

    static TransferPlanError destinationInsideSource(const QString& name) { return {Kind::destinationInsideSource, name}; }
    static TransferPlanError nothingSelected() { return {Kind::nothingSelected, {}}; }
    static TransferPlanError destinationMissing() { return {Kind::destinationMissing, {}}; }
    static TransferPlanError alreadyInDestination() { return {Kind::alreadyInDestination, {}}; }

    bool operator==(const TransferPlanError&) const = default;
};

// The alert text the file-operations controller shows for a planning error,
// looked up through the core text hook first and then formatted.
QString transferErrorMessage(const TransferPlanError& error);
