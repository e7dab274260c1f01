// Failures in the operator's words: the wording comes from the exception's class and its numbers,
// and the original text goes along for support.

#include "common/IdException.h"
#include "delivery/failure/OperatorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <system_error>

namespace {

using Failure = std::shared_ptr<const std::exception>;

// Gives the table one element type for exceptions of many classes. The pointer is to
// std::exception, but the object keeps its own class, which DescribeFailure can find through the
// reference; a table of std::exception values would slice it off. The caller names the class,
// which must derive publicly from std::exception, while the argument types are deduced and passed
// on unchanged.
template <typename Class, typename... Arguments>
Failure Make(Arguments&&... arguments)
{
    return std::make_shared<const Class>(std::forward<Arguments>(arguments)...);
}

// The certificate a TLS refusal carries, with a fixed fingerprint "BB:CC" that the expected texts
// repeat. The reason shows in the wording of cpInvalid, which quotes it; the unknown issuer, the
// expired certificate and the changed pin get Portuguese of their own.
TIdCertificateInfo Refused(TIdCertificateProblem problem, const std::string& reason)
{
    TIdCertificateInfo certificate;
    certificate.Fingerprint = "BB:CC";
    certificate.Problem = problem;
    certificate.Reason = reason;
    // Only a mismatch has a pin to compare with: its text names both fingerprints, "BB:CC" for the
    // one received and "AA:BB" for the one trusted before.
    if (problem == cpPinMismatch)
        certificate.Pinned = "AA:BB";
    return certificate;
}

// A number with a wording of its own decides the reason; one without falls back on a general text
// that keeps the number, so socket error 12345 gives "falha na comunicação de rede (erro 12345)".
// Replies fall back by their first digit: 459 is refused "por ora", as 4xx replies are transient,
// while 599 is refused outright.
TEST(FailureText, ClassAndNumberGiveThePortugueseAndTheOriginalGoesAlong)
{
    // The numbers belong to different sets: 10061 is a Windows Sockets number, 530 an FTP reply
    // code, 2 an SFTP status and EACCES an errno. The class says which set applies, which is why
    // status 2 from an SFTP server is worded "no servidor" and ENOENT from a local file is not.
    const struct {
        const char* what;
        // The order of the arguments differs by class: EIdSocketError takes the number before the
        // text, EIdConnectException after it, and both give "conexão recusada" for 10061. Without
        // a number, as when the connect thread cannot start, the general wording for a failed
        // connect is used. EWriteError with an errno but an empty file name gives the errno's
        // wording alone, and with neither it says that writing the data failed.
        Failure failure;
        // The original is the exception's text on one line: "Disk full.\r\nTry later.\r\n" becomes
        // "Disk full. Try later.", with no space left at the end. It is empty where the reason
        // carries everything, as for refused certificates and host keys, and for the program's own
        // Portuguese messages, which become the reason without their final full stop. An
        // EIniFileError counts as such a message when it has no path; with one, it is worded from
        // the path and the English stays as the original.
        TFailureText expected;
    } cases[] = {
        // Socket errors by their Windows Sockets number.
        {"refused", Make<EIdSocketError>(10061, "Socket Error # 10061\r\nConnection refused."),
         {"conexão recusada", "Socket Error # 10061 Connection refused."}},
        {"unknown host", Make<EIdSocketError>(11001, "Socket Error # 11001\r\nHost not found."),
         {"servidor não encontrado", "Socket Error # 11001 Host not found."}},
        {"timed out", Make<EIdSocketError>(10060, "Socket Error # 10060\r\nConnection timed out."),
         {"o servidor não respondeu a tempo", "Socket Error # 10060 Connection timed out."}},
        {"reset", Make<EIdSocketError>(10054, "Socket Error # 10054\r\nConnection reset by peer."),
         {"a conexão foi interrompida pelo servidor", "Socket Error # 10054 Connection reset by peer."}},
        {"number without a wording", Make<EIdSocketError>(12345, "Socket Error # 12345\r\n"),
         {"falha na comunicação de rede (erro 12345)", "Socket Error # 12345"}},
        {"time-limited connect", Make<EIdConnectException>("Socket Error # 10061\r\nConnection refused.", 10061),
         {"conexão recusada", "Socket Error # 10061 Connection refused."}},
        {"connect thread", Make<EIdConnectException>("Cannot start the connect thread."),
         {"a conexão com o servidor falhou", "Cannot start the connect thread."}},
        // Replies by their code; the server's own words are the original.
        {"login", Make<EIdProtocolReplyError>(530, "Login incorrect.\r\n"),
         {"o servidor recusou o usuário ou a senha", "Login incorrect."}},
        {"file refused", Make<EIdProtocolReplyError>(550, "Permission denied.\r\n"),
         {"o servidor recusou o pedido: arquivo ou pasta indisponível", "Permission denied."}},
        {"name refused", Make<EIdProtocolReplyError>(553, "Could not create file.\r\n"),
         {"o servidor recusou o nome do arquivo", "Could not create file."}},
        {"closing", Make<EIdProtocolReplyError>(421, "Timeout.\r\n"),
         {"o servidor encerrou a conexão", "Timeout."}},
        {"multi-line reply", Make<EIdProtocolReplyError>(452, "Disk full.\r\nTry later.\r\n"),
         {"o servidor está sem espaço", "Disk full. Try later."}},
        {"transient code without a wording", Make<EIdProtocolReplyError>(459, "Odd.\r\n"),
         {"o servidor recusou o pedido por ora (resposta 459)", "Odd."}},
        {"permanent code without a wording", Make<EIdProtocolReplyError>(599, ""),
         {"o servidor recusou o pedido (resposta 599)", ""}},
        {"TLS refused", Make<EIdTLSNotOffered>(500, "Unknown command."),
         {"a conexão protegida (TLS) é exigida, mas o servidor a recusou",
          "TLS is required, but the server answered AUTH TLS with 500 Unknown command."}},
        // Certificates by their problem; the refusal says all the English does.
        {"unknown issuer", Make<EIdTLSCertificateError>(Refused(cpUnknownIssuer, "unknown issuer")),
         {"certificado do servidor não confiável (emitido por uma autoridade desconhecida ou pelo próprio "
          "servidor). Impressão digital SHA-256: BB:CC",
          ""}},
        {"expired", Make<EIdTLSCertificateError>(Refused(cpExpired, "expired")),
         {"certificado do servidor não confiável (vencido). Impressão digital SHA-256: BB:CC", ""}},
        {"invalid", Make<EIdTLSCertificateError>(Refused(cpInvalid, "unable to get local issuer certificate")),
         {"certificado do servidor não confiável (inválido: unable to get local issuer certificate). "
          "Impressão digital SHA-256: BB:CC",
          ""}},
        {"pin changed", Make<EIdTLSCertificateError>(Refused(cpPinMismatch, "does not match the pinned fingerprint")),
         {"o certificado do servidor mudou: impressão digital SHA-256 BB:CC, e a confiada era AA:BB. Confirme a "
          "troca com o administrador do servidor antes de confiar no novo",
          ""}},
        {"handshake", Make<EIdTLSError>("TLS handshake failed: the server closed the connection"),
         {"a conexão protegida (TLS) falhou", "TLS handshake failed: the server closed the connection"}},
        // SSH host keys by whether the key changed; the fingerprint is in the reason, the English adds nothing.
        {"host key unknown", Make<ESshHostKeyError>("SHA256:abc", false),
         {"chave SSH do servidor desconhecida (não consta em ~/.ssh/known_hosts nem foi confiada). Impressão digital: "
          "SHA256:abc",
          ""}},
        {"host key changed", Make<ESshHostKeyError>("SHA256:abc", true),
         {"ATENÇÃO: a identidade do servidor mudou: a chave SSH dele (SHA256:abc) não é a conhecida. Pode ser outra "
          "máquina atendendo no lugar dele; a chave foi recusada e nada foi enviado. Confirme a troca com o "
          "administrador do servidor antes de confiar na nova",
          ""}},
        {"SSH login refused", Make<ESshAuthenticationError>("Authentication failed (tried: key file, password)"),
         {"o servidor recusou o login (usuário, senha ou chave)", "Authentication failed (tried: key file, password)"}},
        {"SSH", Make<ESshError>("SSH error: Connection refused by the server"),
         {"a conexão SSH falhou", "SSH error: Connection refused by the server"}},
        // SFTP statuses by their number, whatever the server's words.
        {"no such file", Make<ESftpStatusError>(2, "/notas/a.xml: No such file"),
         {"arquivo ou pasta inexistente no servidor", "/notas/a.xml: No such file"}},
        {"permission denied", Make<ESftpStatusError>(3, "/notas/a.xml: Permission denied"),
         {"permissão negada pelo servidor", "/notas/a.xml: Permission denied"}},
        {"failure (a full disk)", Make<ESftpStatusError>(4, "/notas/a.xml: No space left on device"),
         {"o servidor recusou a operação", "/notas/a.xml: No space left on device"}},
        {"unsupported", Make<ESftpStatusError>(8, "/a: Operation unsupported"),
         {"o servidor não aceita essa operação", "/a: Operation unsupported"}},
        {"a status without a wording", Make<ESftpStatusError>(31, "/a: quota exceeded"),
         {"o servidor recusou o pedido (código SFTP 31)", "/a: quota exceeded"}},
        // Time-outs, closed connections, limits: the class says it.
        {"read time-out", Make<EIdReadTimeout>(), {"o servidor parou de responder", "Read Timeout"}},
        {"write time-out", Make<EIdWriteTimeout>(), {"o servidor parou de receber dados", "Write Timeout"}},
        {"connect time-out", Make<EIdConnectTimeout>(), {"o servidor não atendeu a tempo", "Connect timed out."}},
        {"closed by the server", Make<EIdConnClosedGracefully>(),
         {"o servidor encerrou a conexão", "Connection Closed Gracefully."}},
        {"closed", Make<EIdClosedSocket>(), {"a conexão foi encerrada", "Disconnected."}},
        {"not connected", Make<EIdNotConnected>(), {"não há conexão com o servidor", "Not Connected"}},
        {"too large", Make<EIdReceiveLimitExceeded>(),
         {"a resposta ou a listagem do servidor é grande demais", "Server reply or listing too large."}},
        {"passive port", Make<EIdInvalidReply>("Invalid port 70000 in the server's passive reply."),
         {"o servidor enviou uma resposta inválida", "Invalid port 70000 in the server's passive reply."}},
        {"line break", Make<EIdCommandHasLineBreak>(),
         {"o nome contém uma quebra de linha ou um caractere nulo",
          "Command contains a line break or a NUL character."}},
        {"download over a file", Make<EIdFTPFileAlreadyExists>(),
         {"já existe um arquivo com esse nome na pasta local", "Destination file already exists."}},
        {"no entry chosen", Make<EStringListError>("List index out of bounds (-1)"),
         {"nenhum item da lista está escolhido", "List index out of bounds (-1)"}},
        // Local files: what was done to which file, and the errno.
        {"open", Make<EFOpenError>("Cannot open file \"/x/a b.xml\". Permission denied", "/x/a b.xml", EACCES),
         {"não foi possível abrir o arquivo \"/x/a b.xml\": permissão negada",
          "Cannot open file \"/x/a b.xml\". Permission denied"}},
        {"folder",
         Make<EFOpenFolderError>("Cannot open folder \"/dados\". No such file or directory", "/dados", ENOENT),
         {"não foi possível abrir a pasta \"/dados\": arquivo ou pasta inexistente",
          "Cannot open folder \"/dados\". No such file or directory"}},
        {"create", Make<EFCreateError>("Cannot create file \"/x/b\". No space left on device", "/x/b", ENOSPC),
         {"não foi possível criar o arquivo \"/x/b\": não há espaço no disco",
          "Cannot create file \"/x/b\". No space left on device"}},
        {"errno without a wording", Make<EFOpenError>("Cannot open file \"c\". Odd", "c", 4321),
         {"não foi possível abrir o arquivo \"c\": erro do sistema 4321", "Cannot open file \"c\". Odd"}},
        {"settings written",
         Make<EIniFileError>("Unable to write to /home/ana/ConfigFTP.ini", "/home/ana/ConfigFTP.ini"),
         {"não foi possível gravar em /home/ana/ConfigFTP.ini", "Unable to write to /home/ana/ConfigFTP.ini"}},
        {"errno alone", Make<EWriteError>("No such file or directory", "", ENOENT),
         {"arquivo ou pasta inexistente", "No such file or directory"}},
        {"stream", Make<EWriteError>("Stream write error"), {"erro ao gravar os dados", "Stream write error"}},
        {"system error", Make<std::system_error>(EACCES, std::generic_category(), "rename"),
         {"permissão negada", std::system_error(EACCES, std::generic_category(), "rename").what()}},
        // The journal: the errno of the call that failed, else the database.
        {"journal folder", Make<EDeliveryJournalError>("mkdir /x/remessor: Not a directory", ENOTDIR),
         {"não é uma pasta", "mkdir /x/remessor: Not a directory"}},
        {"journal database", Make<EDeliveryJournalError>("begin: database is locked"),
         {"erro no banco de dados do registro de entregas", "begin: database is locked"}},
        // The program's own messages are Portuguese already and read as written.
        {"own words", Make<EIdException>("O arquivo mudou durante o envio: será enviado de novo."),
         {"O arquivo mudou durante o envio: será enviado de novo", ""}},
        {"settings not read", Make<EIniFileError>("Não foi possível ler /x (Permission denied)."),
         {"Não foi possível ler /x (Permission denied)", ""}},
        {"nothing to say", Make<Exception>(""), {"", ""}},
        {"not the program's", Make<std::bad_alloc>(), {"erro inesperado do programa", "std::bad_alloc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The argument is a plain std::exception reference, so the class has to be recovered at
        // run time. A class from outside the program ends up as "erro inesperado do programa", as
        // std::bad_alloc does, while a bare Exception is taken as the program's own words, even
        // empty ones.
        const TFailureText described = DescribeFailure(*c.failure);
        EXPECT_EQ(described.reason, c.expected.reason);
        // For the system error, the expected original is taken from an equal exception, because
        // the text that follows "rename" comes from the library and may differ between systems.
        EXPECT_EQ(described.original, c.expected.original);
    }
}

// One description is laid out in several ways: the message puts the original in a paragraph below,
// the line puts it in parentheses, and the summary leaves it out. The context, where there is one,
// comes first and is joined to the reason by a colon.
TEST(FailureText, SentencesForBoxesLogsAndNotifications)
{
    // The exceptions are temporaries that end with their statement, so a description must not
    // refer back to the one it came from; the checks below read it afterwards.
    const TFailureText refused = DescribeFailure(EIdSocketError(10061, "Socket Error # 10061\r\nConnection refused."));
    const TFailureText closed = DescribeFailure(EIdConnClosedGracefully());
    // A message the program wrote itself: its text becomes the reason without the full stop, and
    // the original stays empty.
    const TFailureText own = DescribeFailure(EIdException("Quota excedida."));
    const std::string connect = "Não foi possível conectar a ftp.exemplo.com.br:21";

    // OperatorMessage adds the full stop that DescribeFailure leaves off, then a blank line and
    // the detail. A reason that kept its own stop would end in two.
    EXPECT_EQ(OperatorMessage(connect, refused),
              "Não foi possível conectar a ftp.exemplo.com.br:21: conexão recusada.\n\n"
              "Detalhe: Socket Error # 10061 Connection refused.");
    // Without a context the reason opens the sentence, so its first letter is raised: "o servidor"
    // becomes "O servidor".
    EXPECT_EQ(OperatorMessage("", closed), "O servidor encerrou a conexão.\n\nDetalhe: Connection Closed Gracefully.");
    // An empty original drops the whole "Detalhe" paragraph, blank line included. The stop after
    // "Quota excedida" is the one added back here.
    EXPECT_EQ(OperatorMessage("Não foi possível criar a pasta \"x\" no servidor", own),
              "Não foi possível criar a pasta \"x\" no servidor: Quota excedida.");

    // The original keeps its own full stop inside the parentheses, and none follows the line.
    EXPECT_EQ(OperatorLine(connect, refused), "Não foi possível conectar a ftp.exemplo.com.br:21: conexão recusada "
                                              "(Socket Error # 10061 Connection refused.)");
    EXPECT_EQ(OperatorLine("", DescribeFailure(EIdReadTimeout())), "O servidor parou de responder (Read Timeout)");
    // With no original there are no parentheses either, so nothing empty is left behind.
    EXPECT_EQ(ReasonLine(own), "Quota excedida");

    EXPECT_EQ(OperatorSummary(connect, refused), "Não foi possível conectar a ftp.exemplo.com.br:21: conexão recusada");
    // An empty original gives an empty detail, without a label.
    EXPECT_EQ(OriginalDetail(own), "");
}

}  // namespace
