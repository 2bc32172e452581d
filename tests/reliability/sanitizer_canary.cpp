// Does one thing wrong on purpose, chosen by its argument, after sending its
// standard streams to the null device as the tool does. scripts/test-sanitizers
// runs it first: a report of each kind must appear in the log directory, or
// the sanitizer set-up would let real findings pass unseen.
//   vantrel-sanitizer-canary heap-overflow|signed-overflow|leak

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    volatile int index = 8;
    if (std::strcmp(argv[1], "heap-overflow") == 0) {
        char *bytes = new char[8];
        bytes[index] = 1;
        std::printf("%d\n", bytes[0]);
        delete[] bytes;
    } else if (std::strcmp(argv[1], "signed-overflow") == 0) {
        volatile int big = INT_MAX;
        std::printf("%d\n", big + index);
    } else if (std::strcmp(argv[1], "leak") == 0) {
        char *volatile lost = new char[64];
        lost = nullptr;
        return lost == nullptr ? 0 : 1;
    }
    return 0;
}
