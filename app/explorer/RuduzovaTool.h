#pragma once
// A tool window a file command asks the window's `openTool` receiver to open
// (the receiver is installed by the window factory): compare two text files
// (left, right), find duplicates in a folder, put files on the shelf, connect
// to a server, or compare the folders of the two panes. Plain value.

#include <QList>
#include <QUrl>

#include <variant>

struct RuduzovaTool {
    struct CompareDocuments {
        QUrl left;
        QUrl right;
        bool operator==(const CompareDocuments&) const = default;
    };
    struct FindDuplicates {
        QUrl folder;
        bool operator==(const FindDuplicates&) const = default;
    };
    struct AddToShelf {
        QList<QUrl> urls;
        bool operator==(const AddToShelf&) const = default;
    };
    struct ConnectToServer {
        bool operator==(const ConnectToServer&) const = default;
    };
    struct CompareFolders {
        bool operator==(const CompareFolders&) const = default;
    };

    std::variant<CompareDocuments, FindDuplicates, AddToShelf, ConnectToServer, CompareFolders> request;

    bool operator==(const RuduzovaTool&) const = default;
};
