/*
 * Checks the lookup function that the whole process shares: without one, a key is its own
 * translation. As that state outlives a test, the first test clears it before use and the second
 * clears it when done.
 */
#include "core/localization/Localizer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Localizer, ReturnsTheKeyUntilALookupIsInstalled)
{
    Localizer::setLookup(nullptr);
    EXPECT_EQ(Localizer::lookup(QStringLiteral("The file “%@” is missing.")),
              QStringLiteral("The file “%@” is missing."));
}

TEST(Localizer, InstalledLookupAnswersFromEveryThread)
{
    Localizer::setLookup([](const QString& key) { return key == QStringLiteral("Copy") ? QStringLiteral("Kopieren") : key; });
    std::vector<std::thread> readers;
    std::atomic<int> translated = 0;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n)
                if (Localizer::lookup(QStringLiteral("Copy")) == QStringLiteral("Kopieren"))
                    ++translated;
        });
    for (auto& t : readers)
        t.join();
    // Eight threads with 1000 lookups each must all have seen the translation. The joins above
    // make the count final.
    EXPECT_EQ(translated.load(), 8000);
    EXPECT_EQ(Localizer::lookup(QStringLiteral("Move")), QStringLiteral("Move"));
    Localizer::setLookup(nullptr);
}
