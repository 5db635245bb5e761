#pragma once
// The generated tree of the search benchmarks: folders of 50 entries, 20
// folders to a group, names of a few families (reports, camera pictures,
// notes, data files, a rare extension) with sparse sizes, until the tree
// holds the asked number of entries (folders included).

#include "BenchSupport.h"

#include <random>
#include <string>
#include <sys/stat.h>

namespace SearchBenchTree {

struct Made {
    long entries = 0;
    long files = 0;
};

inline std::string fileName(std::mt19937& random, long n)
{
    switch (random() % 10) {
    case 0:
    case 1:
        return "report-" + std::to_string(n) + ".txt";
    case 2:
    case 3:
        return "IMG_" + std::to_string(n) + ".jpg";
    case 4:
        return "notes " + std::to_string(n) + ".md";
    case 5:
        return (random() % 100 == 0 ? "drawing-" : "photo-") + std::to_string(n) + (random() % 100 == 0 ? ".xcf" : ".png");
    default:
        return "file-" + std::to_string(n) + ".dat";
    }
}

inline Made make(const std::string& root, long entries)
{
    std::mt19937 random(42);
    Made made;
    ::mkdir(root.c_str(), 0755);
    for (long folder = 0; made.entries < entries; ++folder) {
        const std::string group = root + "/group" + std::to_string(folder / 20);
        if (folder % 20 == 0) {
            ::mkdir(group.c_str(), 0755);
            ++made.entries;
        }
        const std::string dir = group + "/folder" + std::to_string(folder);
        ::mkdir(dir.c_str(), 0755);
        ++made.entries;
        for (int i = 0; i < 50 && made.entries < entries; ++i, ++made.entries, ++made.files)
            BenchSupport::makeSizedFile(dir + "/" + fileName(random, made.files), off_t(random() % 200000));
    }
    return made;
}

} // namespace SearchBenchTree
