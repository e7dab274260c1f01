// window_start: starts Remessor's window, offscreen, on settings that name a local folder and a mask,
// and prints the seconds from the start of the process (as the system counts it, in its 10 ms steps:
// loading the libraries included) until the window, shown and filled, has no event left to handle.
// Used by bench/run; not a test.

#include "BenchWindow.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Seconds since the process started; negative when the system does not say.
double SecondsSinceStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    if (name == std::string::npos)
        return -1;
    // After the name: the state is field 3, the start time field 22.
    std::istringstream fields(line.substr(name + 2));
    std::string field;
    int number = 2;
    while (number < 22 && fields >> field)
        ++number;
    if (number != 22)
        return -1;
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double started = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: window_start LOCAL_FOLDER MASK\n", stderr);
        return 2;
    }
    OffscreenUnlessChosen();
    QApplication application(argc, argv);
    const TBenchRun run("window_start", [&](const std::string& settings) {
        WriteSetting(settings, "ARQUIVO", "pastapadrao", argv[1]);
        WriteSetting(settings, "ARQUIVO", "mascara", argv[2]);
    });
    // Runs once every event that the start posted has been handled.
    QTimer::singleShot(0, &application, [&] {
        std::printf("%.3f\n", SecondsSinceStart());
        application.quit();
    });
    application.exec();
    return run.Failures() > 0 ? 1 : 0;
}
