#pragma once

// What the SFTP tests share: a home folder of the test's own (so that ~/.ssh/known_hosts is never
// the user's), a client set up for a server, and the expectation that a call throws one class.

#include "sftp/SftpClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// $HOME points at a fresh folder with an empty .ssh/ while it lives; SSH_AUTH_SOCK is unset.
class ScopedSshHome {
public:
    ScopedSshHome() : home_("HOME", folder_.Path()), agent_("SSH_AUTH_SOCK", "")
    {
        unsetenv("SSH_AUTH_SOCK");
        std::filesystem::create_directory(folder_.File(".ssh"));
    }
    std::string KnownHosts() const { return folder_.File(".ssh/known_hosts"); }

private:
    TempDir folder_;
    ScopedVariable home_;
    ScopedVariable agent_;
};

// Runs `call`, which must throw E; returns the exception for further checks.
template <typename E, typename Call>
E Thrown(Call&& call)
{
    try {
        call();
    } catch (const E& failure) {
        return failure;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another failure: " << other.what();
        throw;
    }
    ADD_FAILURE() << "threw nothing";
    throw std::runtime_error("threw nothing");
}
