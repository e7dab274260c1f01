#pragma once

// The Windows Sockets error numbers in one table: each number's fixed text and the errno values
// it stands for on POSIX systems.

#include <cstdint>
#include <string>

// The fixed text of a Windows Sockets number; empty when the table has none.
std::string WinsockErrorText(int32_t errorNumber);

// The Windows Sockets number for an errno value; numbers without a counterpart keep their value.
int32_t WinsockErrorFromErrno(int errnoValue);
