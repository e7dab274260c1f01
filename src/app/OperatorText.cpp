/*
 * Turns an error text into Portuguese by matching it against a table of patterns and filling in
 * the Portuguese of the first that fits with the pieces it captured. Control runs from the public
 * functions through PortugueseReason to Translate, Match and Fill, and Fill calls PortugueseReason
 * again for a piece that is an error text itself. A text that fits no pattern passes through on
 * one line, without its final stops. The public functions differ in how they join the action, the
 * reason and the original.
 */
#include "app/OperatorText.h"

#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// An English message of the stack, the runtime or the system, and its Portuguese. In a pattern, %s
// stands for any text and %d for a number; in the Portuguese, %1 and %2 put back what they stood
// for, and %r2 puts back the second one as a reason of its own (a system's or a socket's text).
struct Translation {
    // Compared whole and with case, with or without its final stop. Its %s and %d are numbered
    // from 1 in the order they stand.
    const char* english;
    // A plain %1 copies the piece unchanged, while %r1 translates it first.
    const char* portuguese;
};

// Searched from the top, and the first match decides, so a wide pattern must stand below a
// narrower one that it would also match. An entry that uses %r needs fixed text in its English:
// the captured piece is then shorter than the message, which is what ends the nested translation.
const Translation kTranslations[] = {
    // Connections and the server.
    {"Socket Error # %d\r\n%s", "%r2"},
    {"Connection Closed Gracefully.", "o servidor encerrou a conexão"},
    {"Disconnected.", "a conexão foi encerrada"},
    {"Not Connected", "não há conexão com o servidor"},
    {"Already connected.", "já há uma conexão aberta"},
    {"Connect timed out.", "o servidor não atendeu a tempo"},
    {"Read Timeout", "o servidor parou de responder"},
    {"Write Timeout", "o servidor parou de receber dados"},
    {"Max line length exceeded.", "o servidor enviou uma linha longa demais"},
    {"Server reply or listing too large.", "a resposta ou a listagem do servidor é grande demais"},
    {"Invalid port %d in the server's passive reply.", "o servidor indicou uma porta inválida (%1) para os dados"},
    {"Invalid port byte %d in the server's passive reply.",
     "o servidor indicou uma porta inválida (%1) para os dados"},
    {"Command contains a line break or a NUL character.", "o nome contém uma quebra de linha ou um caractere nulo"},
    {"Destination file already exists.", "já existe um arquivo com esse nome na pasta local"},
    {"Invalid size \"%s\" in the server's reply.", "o servidor informou um tamanho inválido (%1)"},
    // FTP over TLS.
    {"Certificate not trusted (%s). SHA-256 fingerprint: %s",
     "o certificado do servidor não é confiável (%r1); impressão digital SHA-256: %2"},
    {"unknown issuer", "emissor desconhecido"},
    {"wrong name", "emitido para outro nome"},
    {"expired", "vencido"},
    {"not yet valid", "ainda não vale"},
    {"does not match the pinned fingerprint", "não é o certificado confiado"},
    {"invalid: %s", "inválido: %1"},
    {"TLS is required, but the server answered AUTH TLS with %d %s",
     "a conexão protegida (TLS) é exigida, mas o servidor a recusou (%1 %2)"},
    {"TLS handshake failed: %s", "a conexão protegida (TLS) não pôde ser aberta: %r1"},
    {"TLS error: %s", "erro na conexão protegida (TLS): %r1"},
    {"the server closed the connection", "o servidor encerrou a conexão"},
    {"Cannot read the CA file \"%s\": %s", "não foi possível ler o arquivo de autoridades \"%1\": %2"},
    // Local files, folders and the settings file.
    {"Unable to write to %s", "não foi possível gravar em %1"},
    {"Cannot open folder \"%s\". %s", "não foi possível abrir a pasta \"%1\": %r2"},
    {"Cannot open file \"%s\". %s", "não foi possível abrir o arquivo \"%1\": %r2"},
    {"Cannot create file \"%s\". %s", "não foi possível criar o arquivo \"%1\": %r2"},
    {"Cannot write to file \"%s\". %s", "não foi possível gravar no arquivo \"%1\": %r2"},
    {"File \"%s\" not found", "o arquivo \"%1\" não existe"},
    {"List index out of bounds (%d)", "nenhum item da lista está escolhido"},
    {"Nome de arquivo inválido para baixar: \"%s\"", "nome de arquivo inválido para a pasta local"},
    // The socket layer's texts.
    {"Connection refused.", "conexão recusada"},
    {"Connection timed out.", "o servidor não respondeu a tempo"},
    {"Connection reset by peer.", "a conexão foi interrompida pelo servidor"},
    {"Software caused connection abort.", "a conexão foi interrompida"},
    {"Cannot send or receive after socket is closed.", "a conexão já estava fechada"},
    {"Host not found.", "servidor não encontrado"},
    {"Host is down.", "o servidor está fora do ar"},
    {"No route to host.", "não há caminho de rede até o servidor"},
    {"Network is unreachable.", "a rede está inacessível"},
    {"Network is down.", "a rede está fora do ar"},
    {"Address already in use.", "o endereço já está em uso"},
    {"Too many open files.", "arquivos abertos demais"},
    {"Access denied.", "acesso negado"},
    // Servers' own words that are common enough to be worth knowing.
    {"Authentication failed.", "o servidor recusou o usuário ou a senha"},
    {"Login incorrect.", "o servidor recusou o usuário ou a senha"},
    {"Login authentication failed", "o servidor recusou o usuário ou a senha"},
    {"Directory not empty.", "a pasta não está vazia"},
    {"Directory not empty", "a pasta não está vazia"},
    // The system's texts for files.
    {"No such file or directory", "arquivo ou pasta inexistente"},
    {"Permission denied", "permissão negada"},
    {"Not a directory", "não é uma pasta"},
    {"Is a directory", "é uma pasta"},
    {"File exists", "o arquivo já existe"},
    {"No space left on device", "não há espaço no disco"},
    {"Disk quota exceeded", "a cota de disco acabou"},
    {"Read-only file system", "o disco só permite leitura"},
    {"Input/output error", "erro de leitura ou gravação no disco"},
    {"Too many levels of symbolic links", "links simbólicos demais"},
    {"File name too long", "nome longo demais"},
    {"File too large", "o arquivo passou do tamanho máximo permitido"},
};

using Captures = std::vector<std::string>;

// Matches `text` against `pattern` whole; each %s takes as little as lets the rest match.
bool Match(std::string_view pattern, std::string_view text, Captures& captures)
{
    // Pattern and text must end together, so "expired" does not match "expired yesterday".
    if (pattern.empty())
        return text.empty();
    if (pattern.substr(0, 2) == "%d") {
        size_t digits = 0;
        // A minus counts in first place alone, so an index of -1 is captured too. The cast keeps
        // isdigit defined for bytes above 127.
        const auto isNumberCharacter = [&text](size_t i) {
            return std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[0] == '-');
        };
        // Takes the whole run of digits; unlike %s, no shorter piece is tried afterwards.
        while (digits < text.size() && isNumberCharacter(digits))
            ++digits;
        if (digits == 0)
            return false;
        captures.emplace_back(text.substr(0, digits));
        if (Match(pattern.substr(2), text.substr(digits), captures))
            return true;
        // A failed try leaves the captures as it found them. The numbering in Fill and the second
        // Match on the same vector in Translate depend on this.
        captures.pop_back();
        return false;
    }
    if (pattern.substr(0, 2) == "%s") {
        // Starts with the empty piece and grows byte by byte. In `Cannot open file "a.txt".
        // Permission denied` the first %s stops at a.txt, and the second grows until it holds
        // Permission denied.
        for (size_t length = 0; length <= text.size(); ++length) {
            captures.emplace_back(text.substr(0, length));
            if (Match(pattern.substr(2), text.substr(length), captures))
                return true;
            captures.pop_back();
        }
        return false;
    }
    return !text.empty() && pattern[0] == text[0] && Match(pattern.substr(1), text.substr(1), captures);
}

std::string WithoutFinalStop(std::string text)
{
    // Removes a whole run of stops and blanks, so "Failed..." gives "Failed"; a text made of
    // nothing else becomes empty.
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string Fill(const char* portuguese, const Captures& captures)
{
    std::string result;
    for (const char* p = portuguese; *p; ++p) {
        // The tests run left to right and stop at the first that fails, so p[2] is not read past
        // the end of the string.
        const bool reason = p[0] == '%' && p[1] == 'r' && p[2] >= '1' && p[2] <= '9';
        const bool plain = p[0] == '%' && p[1] >= '1' && p[1] <= '9';
        // A % that starts no placeholder is copied like other text.
        if (!reason && !plain) {
            result += *p;
            continue;
        }
        // Placeholders count from 1 and the vector from 0: '2' - '1' gives index 1, the second
        // piece.
        const size_t index = static_cast<size_t>((reason ? p[2] : p[1]) - '1');
        const std::string capture = index < captures.size() ? captures[index] : std::string();
        result += reason ? PortugueseReason(capture) : capture;
        // Steps to the placeholder's last character; the loop's own increment then leaves it.
        p += reason ? 2 : 1;
    }
    return result;
}

// Line breaks inside a message (the socket error's CR LF) become one blank.
std::string OneLine(const std::string& message)
{
    std::string line;
    for (const char c : message) {
        if (c == '\r' || c == '\n') {
            // In a CR LF the CR adds the blank and the LF finds it already there. Breaks at the
            // very start add nothing.
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

std::optional<std::string> Translate(const std::string& message)
{
    // The exact message comes first because a pattern may hold a CR LF, which OneLine would turn
    // into a blank. The shorter forms then catch extra stops and line breaks.
    for (const std::string& candidate : {message, WithoutFinalStop(message), WithoutFinalStop(OneLine(message))}) {
        for (const Translation& entry : kTranslations) {
            Captures captures;
            if (!Match(entry.english, candidate, captures) &&
                !Match(WithoutFinalStop(entry.english), candidate, captures))
                continue;
            std::string translated = Fill(entry.portuguese, captures);
            // "Socket Error # 10061\r\n" captures an empty reason, so %r2 fills in nothing;
            // PortugueseReason then gives back "Socket Error # 10061".
            if (translated.empty())
                return std::nullopt;  // nothing left to say in Portuguese: the original speaks
            return translated;
        }
    }
    return std::nullopt;
}

// The first letter up, for a reason that starts a sentence; bytes of UTF-8 letters are left alone.
std::string Capitalized(std::string text)
{
    // The cast is needed because toupper is undefined for a negative char.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string Trimmed(std::string text)
{
    // Leaves the full stop in place, unlike WithoutFinalStop, so that the original is quoted as it
    // was written.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

std::string PortugueseReason(const std::string& message)
{
    if (auto translated = Translate(message))
        return *translated;
    return WithoutFinalStop(OneLine(message));
}

std::string OperatorMessage(const std::string& action, const std::string& message)
{
    const std::string reason = PortugueseReason(message);
    // "Connection refused." with an empty action gives "Conexão recusada.", a blank line and
    // "Detalhe: Connection refused."
    return (action.empty() ? Capitalized(reason) : action + ": " + reason) + "." + OriginalDetail(message);
}

std::string OperatorLine(const std::string& action, const std::string& message)
{
    const std::string line = ReasonLine(message);
    return action.empty() ? Capitalized(line) : action + ": " + line;
}

std::string ReasonLine(const std::string& message)
{
    const std::string reason = PortugueseReason(message);
    const std::string original = Trimmed(OneLine(message));
    // An unknown message is its own reason and so appears once; "Permission denied" gives
    // "permissão negada (Permission denied)".
    return WithoutFinalStop(original) == reason ? original : reason + " (" + original + ")";
}

std::string OperatorSummary(const std::string& action, const std::string& message)
{
    const std::string reason = PortugueseReason(message);
    return action.empty() ? Capitalized(reason) : action + ": " + reason;
}

std::string OriginalDetail(const std::string& message)
{
    const std::string original = Trimmed(OneLine(message));
    // Compared without the final stop, since the reason has lost its own; otherwise an unknown
    // message would be repeated as its own detail.
    if (WithoutFinalStop(original) == PortugueseReason(message))
        return std::string();
    return "\n\nDetalhe: " + original;
}
