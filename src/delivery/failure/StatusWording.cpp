/*
 * Translates the stack's finished status texts by working backwards from the formats that wrote
 * them. StatusWording tries each entry in turn: Arguments recovers the values from the text, and
 * Filled puts them into the Portuguese wording. A text that fits no format passes through
 * unchanged.
 */
#include "delivery/failure/StatusWording.h"

#include "common/IdResourceStrings.h"

#include <optional>
#include <vector>

namespace {

struct TWording {
    // Both strings need the same number of %s, since Filled takes the arguments by position.
    const char* original;  // the stack's format, "%s" for each argument
    const char* wording;   // the same arguments in the same order
};

// Every status the stack reports.
const TWording kWordings[] = {
    {RSText::StatusResolving, "Resolvendo o nome %s."},
    {RSText::StatusConnecting, "Conectando a %s."},
    {RSText::StatusConnected, "Conectado."},
    {RSText::StatusDisconnecting, "Desconectando."},
    {RSText::StatusDisconnected, "Desconectado."},
    {RSText::FTPStartingTransfer, "Iniciando a transferência"},
    {RSText::FTPConnectionEstablished, "Conexão estabelecida"},
    {RSText::FTPTransferComplete, "Transferência concluída"},
    {RSText::FTPTransferAborted, "Transferência interrompida"},
    {RSText::TLSEstablished, "Sessão TLS estabelecida: %s, %s"},
    {RSText::TLSNotOfferedGoingOn, "O servidor não oferece TLS; seguindo sem ele."},
    {RSText::SshEstablished, "Sessão SSH estabelecida: %s, %s"},
    {RSText::SshHostKeyTrusted, "Chave do servidor confiável: %s %s"},
};

constexpr std::string_view kArgument = "%s";

// Cuts a format at each %s, so there is one more piece than arguments: "a %s, %s" gives "a ", ", "
// and an empty piece. The pieces are views into the format, which must outlive them.
std::vector<std::string_view> Pieces(std::string_view format)
{
    std::vector<std::string_view> pieces;
    for (size_t at = format.find(kArgument); at != std::string_view::npos; at = format.find(kArgument)) {
        pieces.push_back(format.substr(0, at));
        format.remove_prefix(at + kArgument.size());
    }
    pieces.push_back(format);
    return pieces;
}

// The arguments of `text` written by `format`; none when the format did not write it. Each argument
// ends at the first place the text goes on as the format does.
std::optional<std::vector<std::string>> Arguments(std::string_view text, std::string_view format)
{
    const std::vector<std::string_view> pieces = Pieces(format);
    if (!text.starts_with(pieces.front()))
        return std::nullopt;
    text.remove_prefix(pieces.front().size());
    std::vector<std::string> arguments;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        const size_t end = last ? (text.ends_with(pieces[i]) ? text.size() - pieces[i].size() : std::string_view::npos)
                                : text.find(pieces[i]);
        if (end == std::string_view::npos)
            return std::nullopt;
        arguments.emplace_back(text.substr(0, end));
        text.remove_prefix(end + pieces[i].size());
    }
    // Matters for formats without arguments: there only the opening was compared, so a longer text
    // that merely starts the same is turned away here.
    if (!text.empty())
        return std::nullopt;
    return arguments;
}

// Expects at least as many arguments as the wording has %s; the index is not checked.
std::string Filled(std::string_view wording, const std::vector<std::string>& arguments)
{
    const std::vector<std::string_view> pieces = Pieces(wording);
    std::string text(pieces.front());
    for (size_t i = 1; i < pieces.size(); ++i)
        text.append(arguments[i - 1]).append(pieces[i]);
    return text;
}

}  // namespace

std::string StatusWording(const std::string& statusText)
{
    for (const TWording& entry : kWordings)
        if (const auto arguments = Arguments(statusText, entry.original))
            return Filled(entry.wording, *arguments);
    return statusText;
}
