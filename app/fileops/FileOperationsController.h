#pragma once
// The file operations of one explorer window (rename, trash, delete, new
// items, copy and move between its panes). The window controller makes and
// owns it; the window model holds it weakly and hands it the file commands.

#include <QObject>

class FileOperationsController : public QObject {
    Q_OBJECT
public:
    explicit FileOperationsController(QObject* parent = nullptr) : QObject(parent) {}
};
