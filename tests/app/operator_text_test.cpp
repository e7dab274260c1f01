/*
 * Pins how English error texts from the network stack, the runtime and servers turn into
 * Portuguese for the operator. PortugueseReason gives the bare reason; OperatorMessage and
 * OperatorLine put an action in front of it and keep the original text, the first in a paragraph
 * of its own, the second in parentheses on the same line. Results are compared byte for byte, so
 * punctuation, capitals and line ends count as much as the wording.
 */
#include "app/OperatorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A translated reason starts in lower case and loses the closing full stop, so it can follow an
// action and a colon; paths, ports, quoted replies and fingerprints inside the message carry over
// unchanged. For a socket number without a translation, the text after the line break wins, and
// the first line stays only when nothing follows: 12345 gives "Something new", 99999 gives "Socket
// Error # 99999".
TEST(OperatorText, ReasonsOfTheStackTheRuntimeAndTheSystemInPortuguese)
{
    const struct {
        std::string message;
        std::string reason;
    } cases[] = {
        {"Socket Error # 10061\r\nConnection refused.", "conexão recusada"},
        {"Socket Error # 11001\r\nHost not found.", "servidor não encontrado"},
        {"Socket Error # 10060\r\nConnection timed out.", "o servidor não respondeu a tempo"},
        {"Connection Closed Gracefully.", "o servidor encerrou a conexão"},
        {"Read Timeout", "o servidor parou de responder"},
        {"Not Connected", "não há conexão com o servidor"},
        {"Destination file already exists.", "já existe um arquivo com esse nome na pasta local"},
        {"Unable to write to /home/ana/ConfigFTP.ini", "não foi possível gravar em /home/ana/ConfigFTP.ini"},
        {"Cannot open folder \"/dados/notas\". No such file or directory",
         "não foi possível abrir a pasta \"/dados/notas\": arquivo ou pasta inexistente"},
        {"Cannot open file \"a b.xml\". Permission denied",
         "não foi possível abrir o arquivo \"a b.xml\": permissão negada"},
        {"Invalid port 70000 in the server's passive reply.",
         "o servidor indicou uma porta inválida (70000) para os dados"},
        {"List index out of bounds (-1)", "nenhum item da lista está escolhido"},
        {"Certificate not trusted (unknown issuer). SHA-256 fingerprint: 74:C7:32",
         "o certificado do servidor não é confiável (emissor desconhecido); impressão digital SHA-256: 74:C7:32"},
        {"Certificate not trusted (does not match the pinned fingerprint). SHA-256 fingerprint: AB",
         "o certificado do servidor não é confiável (não é o certificado confiado); impressão digital SHA-256: AB"},
        {"TLS is required, but the server answered AUTH TLS with 500 Unknown command.",
         "a conexão protegida (TLS) é exigida, mas o servidor a recusou (500 Unknown command.)"},
        {"TLS handshake failed: the server closed the connection",
         "a conexão protegida (TLS) não pôde ser aberta: o servidor encerrou a conexão"},
        // Unknown texts (a server's own words, a socket number without a table entry) stay as they are.
        {"Directory not empty.", "a pasta não está vazia"},
        {"Authentication failed.\r\n", "o servidor recusou o usuário ou a senha"},
        {"Quota exceeded for user anna.", "Quota exceeded for user anna"},
        {"Socket Error # 99999\r\n", "Socket Error # 99999"},
        {"Socket Error # 12345\r\nSomething new", "Something new"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortugueseReason(c.message), c.reason) << c.message;
}

// The detail paragraph depends on whether translation changed the wording, so an untranslated text
// is not shown twice. Line breaks inside the original become one blank in the detail, and the
// reason gets its full stop back. Without an action there is no colon either, and the reason's
// first letter is raised to open the sentence.
TEST(OperatorText, MessageSaysWhatFailedWhyAndKeepsTheOriginalForSupport)
{
    const struct {
        std::string action;
        std::string message;
        std::string shown;
    } cases[] = {
        {"Não foi possível conectar a ftp.exemplo.com.br:21", "Socket Error # 10061\r\nConnection refused.",
         "Não foi possível conectar a ftp.exemplo.com.br:21: conexão recusada.\n\n"
         "Detalhe: Socket Error # 10061 Connection refused."},
        {"Não foi possível apagar \"antigas\"", "Directory not empty.",
         "Não foi possível apagar \"antigas\": a pasta não está vazia.\n\nDetalhe: Directory not empty."},
        // Already in the operator's words: nothing to add.
        {"Não foi possível criar a pasta \"x\" no servidor", "Quota exceeded.",
         "Não foi possível criar a pasta \"x\" no servidor: Quota exceeded."},
        {"", "Connection Closed Gracefully.",
         "O servidor encerrou a conexão.\n\nDetalhe: Connection Closed Gracefully."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OperatorMessage(c.action, c.message), c.shown) << c.message;
}

TEST(OperatorText, LineForTheLogKeepsTheOriginalInParentheses)
{
    // Unlike the window message, the line has no full stop after the reason or the closing
    // parenthesis.
    EXPECT_EQ(OperatorLine("Não foi possível conectar a h:21", "Socket Error # 10061\r\nConnection refused."),
              "Não foi possível conectar a h:21: conexão recusada (Socket Error # 10061 Connection refused.)");
    // An empty action leaves no stray colon or blank at the start.
    EXPECT_EQ(OperatorLine("", "Read Timeout"), "O servidor parou de responder (Read Timeout)");
    // A server's own words stay as they came, on one line.
    EXPECT_EQ(OperatorLine("", "550 Sem espaco.\r\n"), "550 Sem espaco.");
}

}  // namespace
