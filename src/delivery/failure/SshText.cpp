/*
 * Words SSH and SFTP failures for the operator: HostKeyRefusalText puts a fingerprint into one of
 * two fixed warnings, and SftpStatusText maps a status code to a sentence.
 */
#include "delivery/failure/SshText.h"

#include "common/IdGlobal.h"

namespace {

// This text and kChanged must each hold exactly one %s, as Format gets only the fingerprint
// whichever is chosen.
constexpr const char* kUnknown = "chave SSH do servidor desconhecida (não consta em ~/.ssh/known_hosts nem foi confiada). "
                                 "Impressão digital: %s";
constexpr const char* kChanged =
    "ATENÇÃO: a identidade do servidor mudou: a chave SSH dele (%s) não é a conhecida. Pode ser outra máquina "
    "atendendo no lugar dele; a chave foi recusada e nada foi enviado. Confirme a troca com o administrador do "
    "servidor antes de confiar na nova";

}  // namespace

std::string HostKeyRefusalText(const std::string& fingerprint, bool changed)
{
    return Format(changed ? kChanged : kUnknown, fingerprint);
}

std::string SftpStatusText(uint32_t statusCode)
{
    switch (statusCode) {
    case 1:
        return "o arquivo terminou antes do esperado";
    case 2:
        return "arquivo ou pasta inexistente no servidor";
    case 3:
        return "permissão negada pelo servidor";
    case 4:
        return "o servidor recusou a operação";
    case 5:
        return "o servidor não entendeu o pedido";
    case 6:
        return "não há conexão com o servidor";
    case 7:
        return "a conexão com o servidor foi perdida";
    case 8:
        return "o servidor não aceita essa operação";
    // Takes 0 and whatever lies above 8, keeping the number in the text so that an unusual code
    // can still be looked up: 11 ends in "(código SFTP 11)".
    default:
        return Format("o servidor recusou o pedido (código SFTP %d)", static_cast<int>(statusCode));
    }
}
