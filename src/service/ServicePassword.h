#pragma once

// remessor-service --definir-senha: the account's password stored without ever being written in
// clear, for an operator who has no window to type it into.

#include <string>

// Reads one line from `inputFd` (on a terminal without echo, after a prompt on `messageFd`; from a
// pipe the first line), the line break dropped, and stores it as `senha` in [LOGIN] of the
// settings file, sealed under the key file of the per-user configuration folder, so that a
// service started by cron or on a machine without a desktop opens it. The file's other keys and
// their order stay. Says what it did on `messageFd`, never the password. Returns the exit status:
// 0 stored; 1 nothing read, a stop signal, or the file or the key could not be written; 2 a
// settings file that cannot be read.
int StorePasswordFromInput(const std::string& settingsPath, int inputFd, int messageFd);
