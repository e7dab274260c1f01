/*
 * Passes status texts through StatusWording one pair at a time: a known English text comes back in
 * Portuguese with its host, address or cipher names unchanged, and a text it does not know comes
 * back as it was.
 */
#include "delivery/failure/StatusWording.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusWording, TheStacksStatusTextsReadInPortugueseWithTheirArguments)
{
    // A text without arguments has to match to its end, so "Transfer complete" is translated but
    // the same words followed by ", 3 files" are not; "Connecting to" needs the address after it.
    const struct {
        const char* original;
        const char* shown;
    } cases[] = {
        {"Resolving hostname ftp.exemplo.com.br.", "Resolvendo o nome ftp.exemplo.com.br."},
        {"Connecting to 127.0.0.1.", "Conectando a 127.0.0.1."},
        {"Connected.", "Conectado."},
        {"Disconnecting.", "Desconectando."},
        {"Disconnected.", "Desconectado."},
        {"Starting FTP transfer", "Iniciando a transferência"},
        {"Connection established", "Conexão estabelecida"},
        {"Transfer complete", "Transferência concluída"},
        {"Transfer aborted", "Transferência interrompida"},
        {"TLS session established: TLSv1.3, TLS_AES_256_GCM_SHA384",
         "Sessão TLS estabelecida: TLSv1.3, TLS_AES_256_GCM_SHA384"},
        {"The server does not offer TLS; going on without it.", "O servidor não oferece TLS; seguindo sem ele."},
        {"SSH session established: curve25519-sha256, aes256-gcm@openssh.com",
         "Sessão SSH estabelecida: curve25519-sha256, aes256-gcm@openssh.com"},
        {"Host key trusted: ssh-ed25519 SHA256:abc", "Chave do servidor confiável: ssh-ed25519 SHA256:abc"},
        // Not the stack's: a server's words, or a text that only starts like a status, stay as they came.
        {"Transfer complete, 3 files", "Transfer complete, 3 files"},
        {"226 Closing data connection.", "226 Closing data connection."},
        {"Connecting to", "Connecting to"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The pairs share one assertion, so the trace tells which text failed, and the loop still
        // goes on to the rest.
        SCOPED_TRACE(c.original);
        EXPECT_EQ(StatusWording(c.original), c.shown);
    }
}

}  // namespace
