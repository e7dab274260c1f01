// remessor-service and its signals where they come at awkward moments: a SIGHUP while the program
// is still starting, a SIGTERM while it connects or waits for a server that never answers.

#include "service/ServiceTestSupport.h"
#include "support/LoopbackSockets.h"
#include "support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;

using ServiceSignalTest = ServiceTest;

// A SIGHUP (systemctl reload) that comes while a library's initializer still runs, before the
// program's main: it waits for the signal thread and is taken as a reload.
TEST_F(ServiceSignalTest, SighupWhileTheProgramStartsIsTakenAsAReload)
{
    WriteSettings();
    const std::string mark = etc.File("starting");
    std::vector<std::string> environment = Environment();
    environment.push_back("LD_PRELOAD=" REMESSOR_SLOW_START);
    environment.push_back("REMESSOR_TEST_START_MARK=" + mark);
    // A sanitized build checks that its runtime is the first library; the preloaded one comes first.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer + std::string(":") : "") +
                          "verify_asan_link_order=0");
    ChildProcess service(Program(), {"-c", SettingsPath(), "--interval-ms", "60000"}, environment);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(mark); })) << service.Error();

    service.Signal(SIGHUP);

    EXPECT_TRUE(service.WaitForError("configurações relidas de " + SettingsPath(), 60s)) << service.Error();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(20s), 0) << service.Error();
}

// Nothing is being sent: a stop ends the wait within a second, not at the end of its 5 s grace.
TEST_F(ServiceSignalTest, SigtermWhileConnectingOrHandshakingEndsWithinASecond)
{
    // A listener whose queue is full: a connect to it waits for an answer that never comes.
    LoopbackPort full;
    ASSERT_EQ(::listen(full.Fd(), 0), 0);
    const ScopedFd queued = ConnectLoopback(full.Port());
    std::unique_ptr<ScriptedFtpServer> ftp;
    const auto scripted = [&ftp](const std::function<void(ScriptedFtpServer&)>& script) {
        ftp = std::make_unique<ScriptedFtpServer>();
        script(*ftp);
        return ftp->Port();
    };
    const struct {
        const char* what;
        std::function<int()> listen;
        const char* tls;
    } cases[] = {
        {"connecting", [&] { return full.Port(); }, "N"},
        {"greeting", [&] { return scripted([](ScriptedFtpServer& s) { s.Greet("").StaySilent(); }); }, "N"},
        {"TLS handshake",
         [&] {
             // Takes AUTH TLS, and never answers the client's hello.
             return scripted(
                 [](ScriptedFtpServer& s) { s.Greet().Expect("AUTH TLS", "234 AUTH TLS successful.").StaySilent(); });
         },
         "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(c.listen())}, {"LOGIN", "tls", c.tls}});
        auto service = Start({"--interval-ms", "60000"});
        ASSERT_TRUE(service->WaitForError("rodada iniciada", 60s)) << service->Error();
        if (ftp) {
            // The client's hello, which the server does not read as TLS, shows among the commands.
            ASSERT_TRUE(WaitFor([&] { return ftp->Commands().size() >= (c.tls[0] == 'S' ? 2u : 0u); }));
        }
        std::this_thread::sleep_for(300ms);  // well inside the wait

        service->Signal(SIGTERM);

        EXPECT_EQ(service->Wait(1s), 0) << service->Error();
        EXPECT_NE(service->Error().find("\nrodada falhou: Conexão interrompida: o programa está encerrando\n"),
                  std::string::npos)
            << service->Error();
        EXPECT_NE(service->Error().find("\nencerrado\n"), std::string::npos) << service->Error();
        if (ftp) {
            EXPECT_TRUE(ftp->Finished());
        }
    }
}

}  // namespace
