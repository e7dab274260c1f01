// Loaded into remessor-service (LD_PRELOAD) by its signal tests: a library that takes its time to
// start, as a large one on a slow disk does. Its initializer, which runs before the program's main,
// leaves a mark (the file named by REMESSOR_TEST_START_MARK) and then waits half a second, so that
// a test can send a signal while the program is still starting.

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[gnu::constructor]] void StartSlowly()
{
    const char* mark = std::getenv("REMESSOR_TEST_START_MARK");
    if (!mark)
        return;
    const int fd = ::open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const timespec pause {0, 500000000};
    ::nanosleep(&pause, nullptr);
}

}  // namespace
