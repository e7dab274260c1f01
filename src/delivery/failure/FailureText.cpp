/*
 * Turns a caught exception into the pair of texts the operator sees: a Portuguese reason and the
 * exception's own words. DescribeFailure settles certificate and host key refusals first, then
 * asks ReasonOf, which prefers the wording drawn from a number (NumberText) and falls back on the
 * class table. What neither knows keeps its own message if it is one of the program's exceptions,
 * and otherwise becomes an unexpected error. The functions keep no state, so the outcome rests on
 * the exception alone and on the order in which the classes are tested.
 */
#include "delivery/failure/FailureText.h"

#include "common/IdException.h"
#include "common/OneLine.h"
#include "common/SecretMask.h"
#include "delivery/failure/CertificateText.h"
#include "delivery/failure/ErrorNumbers.h"
#include "delivery/failure/SshText.h"

#include <optional>
#include <system_error>

namespace {

// Casts the address, not the reference, so a class that does not match gives null instead of
// throwing std::bad_cast. The pointer refers to the caught exception and is good only as long as
// that lives.
template <typename Class>
const Class* As(const std::exception& failure)
{
    return dynamic_cast<const Class*>(&failure);
}

template <typename Class>
bool Is(const std::exception& failure)
{
    return As<Class>(failure) != nullptr;
}

// Classes whose name says it all. Checked in order, so a class comes before its parents.
struct TClassText {
    // An instance of Is<>, so that a plain table can hold a run-time test for each class. Parents
    // match too, as dynamic_cast accepts any derived object.
    bool (*is)(const std::exception&);
    const char* reason;
};

// ReasonOf comes here only after NumberText had nothing to say, so an entry for a class that
// NumberText words by its number has no effect. The texts have no final full stop, because
// OperatorMessage adds one.
const TClassText kClassTexts[] = {
    {Is<EIdConnClosedGracefully>, "o servidor encerrou a conexão"},
    {Is<EIdClosedSocket>, "a conexão foi encerrada"},
    {Is<EIdNotConnected>, "não há conexão com o servidor"},
    {Is<EIdAlreadyConnected>, "já há uma conexão aberta"},
    {Is<EIdConnectTimeout>, "o servidor não atendeu a tempo"},
    {Is<EIdAcceptTimeout>, "o servidor não abriu a conexão de dados a tempo"},
    {Is<EIdReadTimeout>, "o servidor parou de responder"},
    {Is<EIdWriteTimeout>, "o servidor parou de receber dados"},
    {Is<EIdReadLnMaxLineLengthExceeded>, "o servidor enviou uma linha longa demais"},
    {Is<EIdReceiveLimitExceeded>, "a resposta ou a listagem do servidor é grande demais"},
    {Is<EIdInvalidReply>, "o servidor enviou uma resposta inválida"},
    {Is<EIdFTPFileAlreadyExists>, "já existe um arquivo com esse nome na pasta local"},
    {Is<EIdFileNotFound>, "o arquivo não existe"},
    {Is<EIdCommandHasLineBreak>, "o nome contém uma quebra de linha ou um caractere nulo"},
    {Is<EIdTLSError>, "a conexão protegida (TLS) falhou"},
    {Is<ESshAuthenticationError>, "o servidor recusou o login (usuário, senha ou chave)"},
    {Is<ESftpUploadAbandoned>, "envio interrompido"},
    {Is<ESftpDownloadAbandoned>, "download interrompido"},
    {Is<ESshError>, "a conexão SSH falhou"},
    {Is<EIdCouldNotBindSocket>, "a porta local de dados já está em uso"},
    {Is<EIdSocketHandleError>, "não foi possível abrir uma porta local de dados"},
    {Is<EIdStackError>, "a rede do sistema falhou"},
    {Is<EIdInvalidSocket>, "a rede do sistema falhou"},
    {Is<EIdWS2StubError>, "a rede do sistema falhou"},
    {Is<EStringListError>, "nenhum item da lista está escolhido"},
    {Is<EConvertError>, "valor inválido"},
};

constexpr const char* kTlsRefused = "a conexão protegida (TLS) é exigida, mas o servidor a recusou";
// Used when the exception carries the number 0, which has no error text worth showing.
constexpr const char* kConnectFailed = "a conexão com o servidor falhou";
constexpr const char* kJournalDatabase = "erro no banco de dados do registro de entregas";
constexpr const char* kUnexpected = "erro inesperado do programa";


// Strips stops and spaces in any mix from the end, so "Falhou. . " gives "Falhou" and a text of
// nothing but stops becomes empty. Needed both to compare an original with a reason and to keep
// OperatorMessage from ending in two stops.
std::string WithoutFinalStop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

// What a file error says: the file and what was done to it, and the system's errno. Nothing when
// it carries neither.
std::optional<std::string> FileErrorText(const EFileError& error)
{
    std::string what;
    if (!error.FileName().empty()) {
        const std::string& name = error.FileName();
        // The first match wins, so a class must be asked before any parent of it. A named file
        // whose class matches none of the tests is worded as a failed write.
        if (Is<EFOpenFolderError>(error))
            what = "não foi possível abrir a pasta \"" + name + "\"";
        else if (Is<EFOpenError>(error))
            what = "não foi possível abrir o arquivo \"" + name + "\"";
        else if (Is<EFCreateError>(error))
            what = "não foi possível criar o arquivo \"" + name + "\"";
        else if (Is<EReadError>(error))
            what = "não foi possível ler " + name;
        else
            what = "não foi possível gravar em " + name;
    }
    // Zero means that no errno was recorded; asking for its text would describe a success.
    const std::string why = error.ErrorNumber() != 0 ? SystemErrorText(error.ErrorNumber()) : std::string();
    // With neither name nor errno only the direction of the transfer is left to tell. Returning
    // nothing sends ReasonOf on to the class table.
    if (what.empty() && why.empty()) {
        if (Is<EReadError>(error))
            return "erro ao ler os dados";
        if (Is<EWriteError>(error))
            return "erro ao gravar os dados";
        return std::nullopt;
    }
    // Joins the two halves when both are there: a name "a.txt" that could not be opened, with
    // ENOENT, gives the sentence about the file, a colon and the system's text. With one half
    // missing the other stands alone, without the colon.
    return what.empty() ? why : why.empty() ? what : what + ": " + why;
}

// Words a failure by the number it carries, asking one family of exceptions after another; the
// first family that matches decides. Nothing is returned for the other classes, for a file error
// without details and for a std::system_error of a foreign category.
std::optional<std::string> NumberText(const std::exception& failure)
{
    // The missing TLS offer is singled out inside this branch, since its reply code alone would
    // not tell the operator that protection was demanded.
    if (const auto* reply = As<EIdProtocolReplyError>(failure))
        return Is<EIdTLSNotOffered>(failure) ? kTlsRefused : ReplyCodeText(reply->ReplyCode());
    if (const auto* status = As<ESftpStatusError>(failure))
        return SftpStatusText(status->StatusCode());
    if (const auto* socket = As<EIdSocketError>(failure))
        return SocketErrorText(socket->ErrorNumber());
    if (const auto* connect = As<EIdConnectException>(failure))
        return connect->ErrorNumber() != 0 ? SocketErrorText(connect->ErrorNumber()) : kConnectFailed;
    if (const auto* file = As<EFileError>(failure))
        return FileErrorText(*file);
    // A journal error with number 0, such as the one for a journal of a newer version, gets the
    // general database wording; its message still reaches support as the original.
    if (const auto* journal = As<EDeliveryJournalError>(failure))
        return journal->ErrorNumber() != 0 ? SystemErrorText(journal->ErrorNumber()) : kJournalDatabase;
    if (const auto* system = As<std::system_error>(failure)) {
        const std::error_category& category = system->code().category();
        // Only in these two categories is the value a system error number. In another category the
        // same value means something else, and reading it as an errno would give a false reason.
        if (category == std::generic_category() || category == std::system_category())
            return SystemErrorText(system->code().value());
    }
    return std::nullopt;
}

std::optional<std::string> ReasonOf(const std::exception& failure)
{
    if (auto text = NumberText(failure))
        return text;
    for (const TClassText& entry : kClassTexts)
        if (entry.is(failure))
            return entry.reason;
    return std::nullopt;
}

}  // namespace

TFailureText DescribeFailure(const std::exception& failure)
{
    // The refusal names the problem and the fingerprint: the English says nothing more.
    if (const auto* refusal = As<EIdTLSCertificateError>(failure))
        return {CertificateRefusalText(refusal->Certificate()), std::string()};
    if (const auto* refusal = As<ESshHostKeyError>(failure))
        return {HostKeyRefusalText(refusal->Fingerprint(), refusal->Changed()), std::string()};
    // Put on one line before anything is compared or returned, since log lines are built from it.
    const std::string original = OneLine(OriginalText(failure));
    // The original is dropped when it only repeats the reason, so the same words are not shown
    // twice: "valor inválido." against "valor inválido" leaves it empty.
    if (auto reason = ReasonOf(failure))
        return {*reason, WithoutFinalStop(original) == *reason ? std::string() : original};
    // A class without a wording of its own: the program's own messages are Portuguese already, and
    // read as they were written.
    if (Is<Exception>(failure))
        return {WithoutFinalStop(original), std::string()};
    // Exceptions from outside the program's hierarchy, std::bad_alloc for one, end here; their
    // what() is the only clue left, so it is kept as the original.
    return {kUnexpected, original};
}

// Line breaks are left in place here; DescribeFailure is what flattens them.
std::string OriginalText(const std::exception& failure)
{
    if (const auto* known = As<Exception>(failure))
        return known->Message();
    return failure.what();
}

TFailureText Masked(TFailureText failure, const std::string& secret)
{
    failure.reason = MaskSecret(failure.reason, secret);
    failure.original = MaskSecret(failure.original, secret);
    return failure;
}
