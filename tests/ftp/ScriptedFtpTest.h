#pragma once

// A TIdFTP aimed at a scripted FTP server, with the status texts it raises recorded.

#include "ftp/FailureText.h"
#include "ftp/IdFTP.h"
#include "support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Long enough for any loaded machine, short enough that a client fault cannot hang the run.
inline constexpr int32_t kReadTimeout = 20000;

// Aims a passive client at the scripted server, as the user of its default login.
inline void AimAt(TIdFTP& ftp, const ScriptedFtpServer& server)
{
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetUsername("user");
    ftp.SetPassword("secret");
    ftp.SetPassive(true);
    ftp.SetReadTimeout(kReadTimeout);
}

// A fresh session: a scripted server and a passive client aimed at it, with the FTP client's own
// statuses recorded. A fixture holds one; a case of a table makes its own.
class ScriptedSession {
public:
    ScriptedSession()
    {
        AimAt(ftp, server);
        ftp.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
            if (status == ftpTransfer || status == ftpReady || status == ftpAborted)
                ftpStatuses.push_back(text);
        };
    }
    ScriptedSession(const ScriptedSession&) = delete;
    ScriptedSession& operator=(const ScriptedSession&) = delete;

    // Connects through the script's default login (GreetAndLogin).
    void ConnectLoggedIn()
    {
        server.GreetAndLogin();
        ftp.Connect(true, TimeLimitDefault);
        ftpStatuses.clear();
    }

    // Disconnects and tells whether the server saw exactly its script.
    ::testing::AssertionResult Finish()
    {
        ftp.Disconnect();
        return server.Finished();
    }

    // The commands received after the default login.
    std::vector<std::string> CommandsAfterLogin() const
    {
        const std::vector<std::string> all = server.Commands();
        return all.size() < 4 ? all : std::vector<std::string>(all.begin() + 4, all.end());
    }

    ScriptedFtpServer server;
    // The FTP client's own statuses: "Connection established", "Starting FTP transfer", ...
    std::vector<std::string> ftpStatuses;
    TIdFTP ftp;
};

class ScriptedFtpTest : public ::testing::Test, protected ScriptedSession {};
