#pragma once
// The application's folder-sync service: made on first use and kept for the
// life of the application. Holds no tasks until folder sync is built.
// Main thread only.

#include <QObject>

class FolderSync : public QObject {
    Q_OBJECT
public:
    static FolderSync& shared();

private:
    FolderSync() = default;
};
