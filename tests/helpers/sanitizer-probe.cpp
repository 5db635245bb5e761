// Does one thing the sanitizer build must stop: "use-after-free" reads a
// freed block, "signed-overflow" adds past the largest int. The tests that
// start it check that the build's sanitizers are on and end the program with
// their report, which is what lets them fail any other test.
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Kept out of line and fed through volatile values so the optimiser cannot
// see the fault coming and drop it.
[[gnu::noinline]] int readFreed()
{
    int* volatile block = new int[4]{1, 2, 3, 4};
    delete[] block;
    return block[2];
}

[[gnu::noinline]] int addPastTheLimit()
{
    volatile int big = INT_MAX;
    volatile int one = 1;
    return big + one;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "use-after-free") == 0)
        std::printf("%d\n", readFreed());
    else if (argc == 2 && std::strcmp(argv[1], "signed-overflow") == 0)
        std::printf("%d\n", addPastTheLimit());
    else {
        std::fprintf(stderr, "usage: sanitizer-probe use-after-free|signed-overflow\n");
        return 2;
    }
    std::printf("not stopped\n");
    return 0;
}
