#pragma once

// The numbers failures carry, in the operator's words: without a final full stop and starting in
// lower case, so that they end a sentence ("Não foi possível conectar a h:21: conexão recusada.").

#include <cstdint>
#include <string>

// A Windows Sockets number as the socket layer gives it (10061, 11001 for a host not found).
std::string SocketErrorText(int32_t errorNumber);

// A reply code the server answered a command with (530, 550).
std::string ReplyCodeText(int32_t replyCode);

// An errno of the system (ENOENT, EACCES).
std::string SystemErrorText(int errorNumber);
