/*
 * Loads the settings once at start, then runs delivery rounds on them, either one or a series with
 * a pause between. The session is built when a round first needs it and kept from round to round;
 * a successful reload drops it, so the next round builds another from the new settings. Exceptions
 * thrown inside a round end up as log lines through the report, which also remembers whether
 * anything failed for the exit status. Run must have filled settings_ before any round, since the
 * session and the pause both come from it.
 */
#include "service/DeliveryService.h"

#include "delivery/failure/ErrorNumbers.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "settings/Settings.h"
#include "settings/SettingsWarnings.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

// The stop hook's callback reads report_, so report_ has to stay declared before stopHook_:
// members are built in that order and destroyed in reverse. startDay_ is taken here once, and
// later reloads still use this day even after midnight.
TDeliveryService::TDeliveryService(const TServiceArguments& arguments, const std::string& journalPath,
                                   TServiceLog& log, TServiceSignals& signals)
    : arguments_(arguments),
      settingsPath_(arguments.settingsPath.empty() ? SettingsFilePath() : arguments.settingsPath),
      log_(log),
      signals_(signals),
      startDay_(Today()),
      report_(log, arguments.verbose, [&signals] { return signals.StopRequested(); }),
      stopHook_([this] { return signals_.StopRequested() && !report_.FileUnderWay(); }),
      journalPath_(journalPath)
{
}

TDeliveryService::~TDeliveryService() = default;

int TDeliveryService::Run()
{
    try {
        settings_ = LoadServiceSettings(settingsPath_, startDay_, arguments_.intervalMs);
    } catch (const std::exception& failure) {
        log_.Line("configurações inutilizáveis: " + ReasonLine(DescribeFailure(failure)));
        // A broken section header may be why a key is missing.
        for (const std::string& warning : SettingsWarnings(settingsPath_))
            log_.Line("aviso: " + warning);
        return 2;
    }
    // Set before Announce, so that the line describing the settings already passes through the
    // mask.
    log_.SetSecret(settings_.file.password);
    Announce("configurações lidas de");
    return arguments_.once ? RunOnce() : RunEvery();
}

int TDeliveryService::RunOnce()
{
    Round();
    // The session's teardown is over by the time StopDone is called.
    session_.reset();
    signals_.StopDone();
    return report_.AllDelivered() ? 0 : 1;
}

int TDeliveryService::RunEvery()
{
    log_.Line("registro de entregas: " + journalPath_);
    do {
        Round();
    } while (!signals_.StopRequested() && WaitForNextRound());
    session_.reset();
    log_.Line("encerrado");
    signals_.StopDone();
    return 0;
}

void TDeliveryService::Round()
{
    if (signals_.TakeReload())
        Reload();
    CheckSettingsFile();
    report_.RoundStarted();
    try {
        // Session() is called inside the try, so a failure to build the session is reported like a
        // failed round and the next round tries again.
        report_.RoundEnded(Session().RunRound(report_));
    } catch (const std::exception& failure) {
        report_.RoundFailed(DescribeFailure(failure));
    }
}

bool TDeliveryService::WaitForNextRound()
{
    const auto roundEnded = std::chrono::steady_clock::now();
    for (;;) {
        // Worked out anew on each pass, so a reload changes the wait under way: 90 s after the
        // round, going from 600000 ms to 60000 makes the next one due at once. Counting from the
        // round's end makes the interval a pause, not a fixed period.
        const auto due = roundEnded + std::chrono::milliseconds(settings_.intervalMs);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        if (!signals_.Wait(left))
            return false;
        // Read at once, so that a fault in the file shows now; the next round keeps its time.
        if (signals_.TakeReload())
            Reload();
    }
}

void TDeliveryService::Reload()
{
    try {
        // A load that throws leaves settings_ unassigned, and the return below keeps the session
        // too, so the old settings go on whole.
        settings_ = LoadServiceSettings(settingsPath_, startDay_, arguments_.intervalMs);
    } catch (const std::exception& failure) {
        log_.Line("configurações não relidas: " + ReasonLine(DescribeFailure(failure)) + "; seguem as anteriores");
        return;
    }
    // The next round connects anew, with the new account and folder.
    session_.reset();
    log_.SetSecret(settings_.file.password);
    Announce("configurações relidas de");
}

void TDeliveryService::Announce(const char* what)
{
    // A relative path or a link is named by the file it leads to as well: the one the window writes.
    const std::string identity = settings_.identity == settingsPath_ ? "" : " (" + settings_.identity + ")";
    log_.Routine(std::string(what) + " " + settingsPath_ + identity + ": " + DescribeServiceSettings(settings_));
    for (const std::string& warning : settings_.warnings)
        log_.Line("aviso: " + warning);
}

void TDeliveryService::CheckSettingsFile()
{
    const int fd = ::open(settingsPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    log_.Line("configurações inacessíveis em " + settingsPath_ + " (" + SystemErrorText(errno) +
              "): seguem as lidas antes");
}

TDeliverySession& TDeliveryService::Session()
{
    if (session_)
        return *session_;
    TSessionSetup setup;
    setup.journalPath = journalPath_;
    setup.startDay = startDay_;
    session_ = std::make_unique<TDeliverySession>(settings_.file, setup);
    if (arguments_.verbose) {
        TRemoteEvents events;
        events.status = [this](const std::string& text) { log_.Line("conexão: " + text); };
        session_->SetEvents(std::move(events));
    }
    return *session_;
}
