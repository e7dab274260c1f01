/*
 * Gives a phrase in Portuguese for three families of numbers: Winsock errors, FTP reply codes and
 * the system's errno values. Each public function searches its own table through Find and, when
 * the number is not there, builds a general phrase that carries it, so an unlisted number can
 * still be looked up. Nothing in a number tells its family, so the caller must choose the right
 * function. The tables are constant and no state is kept between calls.
 */
#include "delivery/failure/ErrorNumbers.h"

#include "common/IdGlobal.h"

#include <cerrno>

namespace {

// `text` points to a string literal, which lasts as long as the program, so Find may return it
// without copying.
struct TNumberText {
    int number;
    const char* text;
};

// Winsock numbering, whatever the platform: a refused connection is 10061 here, while Linux has
// 111 for ECONNREFUSED. A plain errno value finds no entry and gets the general phrase.
const TNumberText kSocketErrors[] = {
    {10013, "acesso negado"},
    {10024, "arquivos abertos demais"},
    {10048, "o endereço já está em uso"},
    {10049, "o endereço não pode ser usado nesta máquina"},
    {10050, "a rede está fora do ar"},
    {10051, "a rede está inacessível"},
    {10052, "a rede derrubou a conexão"},
    {10053, "a conexão foi interrompida"},
    {10054, "a conexão foi interrompida pelo servidor"},
    {10055, "faltou memória para a rede"},
    {10057, "não há conexão com o servidor"},
    {10058, "a conexão já estava fechada"},
    {10060, "o servidor não respondeu a tempo"},
    {10061, "conexão recusada"},
    {10064, "o servidor está fora do ar"},
    {10065, "não há caminho de rede até o servidor"},
    {11001, "servidor não encontrado"},
    {11002, "servidor não encontrado por ora (a consulta de nomes falhou)"},
    {11003, "a consulta do nome do servidor falhou"},
    {11004, "o nome do servidor não tem endereço"},
};

// RFC 959's meanings, said as what the server did; the server's own words go along as the detail.
const TNumberText kReplyCodes[] = {
    {421, "o servidor encerrou a conexão"},
    {425, "o servidor não conseguiu abrir a conexão de dados"},
    {426, "o servidor interrompeu a transferência"},
    {450, "o servidor não pôde usar o arquivo agora"},
    {451, "o servidor falhou ao atender o pedido"},
    {452, "o servidor está sem espaço"},
    {500, "o servidor não reconheceu o comando"},
    {501, "o servidor recusou os parâmetros do comando"},
    {502, "o servidor não oferece o comando"},
    {503, "o servidor recusou a ordem dos comandos"},
    {504, "o servidor não oferece o comando com esse parâmetro"},
    {530, "o servidor recusou o usuário ou a senha"},
    {532, "o servidor exige uma conta para gravar arquivos"},
    {550, "o servidor recusou o pedido: arquivo ou pasta indisponível"},
    {552, "o servidor recusou o arquivo: o espaço reservado acabou"},
    {553, "o servidor recusou o nome do arquivo"},
};

// Written with the errno names because their values differ between systems. Several numbers may
// share one text, as EACCES and EPERM do, but a number listed twice would show only its first
// text.
const TNumberText kSystemErrors[] = {
    {ENOENT, "arquivo ou pasta inexistente"},
    {EACCES, "permissão negada"},
    {EPERM, "permissão negada"},
    {ENOTDIR, "não é uma pasta"},
    {EISDIR, "é uma pasta"},
    {EEXIST, "o arquivo já existe"},
    {ENOTEMPTY, "a pasta não está vazia"},
    {ENOSPC, "não há espaço no disco"},
    {EDQUOT, "a cota de disco acabou"},
    {EFBIG, "o arquivo é grande demais"},
    {EROFS, "o disco só permite leitura"},
    {EIO, "erro de leitura ou gravação no disco"},
    {ELOOP, "links simbólicos demais"},
    {ENAMETOOLONG, "nome longo demais"},
    {EMFILE, "arquivos abertos demais"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {EBUSY, "o arquivo está em uso"},
    {ETXTBSY, "o arquivo está em uso"},
    {ENXIO, "o arquivo não é um arquivo comum"},
    {ENOMEM, "faltou memória"},
    {ESTALE, "a pasta de rede não está mais acessível"},
};

// N is deduced from the array, so a table can grow without a length to update. The search goes
// from the front and needs no sorting; nullptr means the number is not listed, and each caller
// then falls back.
template <size_t N>
const char* Find(const TNumberText (&table)[N], int number)
{
    for (const TNumberText& entry : table)
        if (entry.number == number)
            return entry.text;
    return nullptr;
}

}  // namespace

std::string SocketErrorText(int32_t errorNumber)
{
    if (const char* text = Find(kSocketErrors, errorNumber))
        return text;
    // The cast gives Format a plain int for its %d. An unlisted 10093 reads "falha na comunicação
    // de rede (erro 10093)".
    return Format("falha na comunicação de rede (erro %d)", static_cast<int>(errorNumber));
}

std::string ReplyCodeText(int32_t replyCode)
{
    if (const char* text = Find(kReplyCodes, replyCode))
        return text;
    // FTP replies in the 400s are temporary refusals, hence "por ora". The table goes first: 450
    // has its own text, 434 gets this sentence, and 534 the one below without "por ora".
    if (replyCode >= 400 && replyCode < 500)
        return Format("o servidor recusou o pedido por ora (resposta %d)", static_cast<int>(replyCode));
    return Format("o servidor recusou o pedido (resposta %d)", static_cast<int>(replyCode));
}

// The number is passed in rather than read from errno here, since calls made after the failure may
// overwrite errno; the caller should save it at once.
std::string SystemErrorText(int errorNumber)
{
    if (const char* text = Find(kSystemErrors, errorNumber))
        return text;
    return Format("erro do sistema %d", errorNumber);
}
