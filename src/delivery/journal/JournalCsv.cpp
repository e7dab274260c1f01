/*
 * Turns journal rows into semicolon-separated text on a stream that the caller owns.
 * WriteJournalCsvFile writes the UTF-8 mark and hands over to WriteJournalCsv, which sends the
 * titles and then the rows through WriteLine, where Field quotes what needs it. OutcomeText and
 * LocalTimeText supply words and times for the history's cells too, so a change to them shows in
 * both places.
 */
#include "delivery/journal/JournalCsv.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <ctime>

namespace {

std::string Field(const std::string& text)
{
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    // Inner quotes are doubled, so that a reader can tell them from the closing one: a"b is
    // written as "a""b".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteLine(std::ostream& out, std::initializer_list<std::string> fields)
{
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            out << ';';
        out << Field(field);
        first = false;
    }
    out << "\r\n";
}

}  // namespace

std::string OutcomeText(TAttemptOutcome outcome)
{
    switch (outcome) {
    case TAttemptOutcome::Delivered:
        return "entregue";
    case TAttemptOutcome::Failed:
        return "falhou";
    case TAttemptOutcome::Interrupted:
        return "interrompida";
    case TAttemptOutcome::Started:
        break;
    }
    return "em andamento";
}

std::string LocalTimeText(int64_t ns)
{
    if (ns == 0)
        return std::string();
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    std::tm local {};
    localtime_r(&seconds, &local);
    return Format("%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

void WriteJournalCsv(std::ostream& out, const std::vector<TJournalRow>& rows)
{
    // Titles and row values pair up by position alone: a column added or moved here must change in
    // the loop below too.
    WriteLine(out, {"Início", "Fim", "Servidor", "Usuário", "Arquivo remoto", "Arquivo local", "Tamanho",
                    "Modificado", "Resultado", "Resposta do servidor", "SHA-256"});
    for (const TJournalRow& row : rows)
        WriteLine(out, {LocalTimeText(row.startedNs), LocalTimeText(row.endedNs), row.server, row.user,
                        row.remoteName, row.localPath, std::to_string(row.size), LocalTimeText(row.mtimeNs),
                        OutcomeText(row.outcome), row.reply, row.sha256});
    // Flushed before the test, so that a write failing only when the buffer empties is noticed as
    // well; an earlier failure is still set in the stream.
    out.flush();
    if (!out)
        throw EWriteError("Stream write error");
}

void WriteJournalCsvFile(std::ostream& out, const std::vector<TJournalRow>& rows)
{
    out << "\xEF\xBB\xBF";
    WriteJournalCsv(out, rows);
}
