// remessor-service: the window's delivery without a window, for servers and cron. It shares the
// window's settings file, protected password, journal and delivery rules; see src/service.

#include "common/FileSizeSignal.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "service/DeliveryService.h"
#include "service/ServiceArguments.h"
#include "service/ServiceHistory.h"
#include "service/ServicePassword.h"
#include "service/ServiceLog.h"
#include "service/ServiceSignals.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// How long a stop may take before the process ends without waiting for the upload under way. The
// abandon check runs between blocks; a block that waits for room in the socket buffers (a server
// that stalls the upload, or drains them slowly) is not interrupted.
constexpr std::chrono::seconds kStopGrace {5};

// The loader runs this list before every library's initializers and before main: a SIGHUP or
// SIGTERM that comes while the program is still starting then waits for the signal thread.
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void BlockSignalsAtStart(int, char**, char**)
{
    TServiceSignals::BlockAtStart();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const blockSignalsAtStart)(int, char**, char**) =
    BlockSignalsAtStart;

}  // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    TServiceArguments arguments;
    if (const auto wrong = ParseServiceArguments(std::vector<std::string>(argv + 1, argv + argc), arguments)) {
        std::fprintf(stderr, "remessor-service: %s\n\n", wrong->c_str());
        std::fputs(ServiceUsage, stderr);
        return 2;
    }
    if (arguments.help) {
        std::fputs(ServiceUsage, stdout);
        return 0;
    }
    const std::string settingsPath = arguments.settingsPath.empty() ? SettingsFilePath() : arguments.settingsPath;
    if (arguments.setPassword)
        return StorePasswordFromInput(settingsPath, STDIN_FILENO, STDERR_FILENO);
    if (arguments.history) {
        // Reading only: a stop ends it at once.
        TServiceSignals::UnblockAfterStart();
        return PrintHistory(arguments, TDeliveryJournal::DefaultPath(),
                            RevealPassword(ReadSetting(settingsPath, "LOGIN", "senha")), std::cout, STDERR_FILENO);
    }
    TServiceLog log;
    // Cron mails whatever a round writes: nothing when there was nothing to do.
    log.SetQuiet(arguments.once && !arguments.verbose);
    try {
        TServiceSignals signals(kStopGrace, [&log] {
            log.Line("o envio em curso não terminou em " + std::to_string(kStopGrace.count()) +
                     " s: encerrado sem esperar por ele");
            // The journal holds no success for it; its claim dies with the process.
            ::_exit(0);
        });
        TDeliveryService service(arguments, TDeliveryJournal::DefaultPath(), log, signals);
        return service.Run();
    } catch (const std::exception& failure) {
        log.Line("falha: " + ReasonLine(DescribeFailure(failure)));
        return 1;
    }
}
