#pragma once
// The application's organize-rules service: made on first use and kept for
// the life of the application. Until rules are built, turning automatic runs
// on only records that they are on. Main thread only.

#include <QObject>

class OrganizeRules : public QObject {
    Q_OBJECT
public:
    static OrganizeRules& shared();

    // Turns automatic rule runs on (once; later calls change nothing).
    void startAutomation();
    bool isAutomationStarted() const { return automationStarted_; }

private:
    OrganizeRules() = default;
    bool automationStarted_ = false;
};
