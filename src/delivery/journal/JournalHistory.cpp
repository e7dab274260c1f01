/*
 * Supplies headings, cell texts, the filter and the masking for the delivery history, keeping no
 * state between calls. HistoryColumnTitle and HistoryCell each choose by THistoryColumn, so a new
 * column needs a case in both. HistoryFilter shapes what is asked of the journal, while
 * MaskHistorySecret alters rows already read, so it has to run before HistoryCell takes text from
 * them.
 */
#include "delivery/journal/JournalHistory.h"

#include "common/OneLine.h"
#include "common/SecretMask.h"
#include "delivery/journal/JournalCsv.h"

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

const char* HistoryColumnTitle(THistoryColumn column)
{
    switch (column) {
    case THistoryColumn::Started:
        return "Início";
    case THistoryColumn::Outcome:
        return "Resultado";
    case THistoryColumn::RemoteName:
        return "Arquivo remoto";
    case THistoryColumn::Size:
        return "Tamanho";
    case THistoryColumn::Reply:
        return "Resposta do servidor";
    case THistoryColumn::Ended:
        return "Fim";
    case THistoryColumn::Server:
        return "Servidor";
    case THistoryColumn::User:
        return "Usuário";
    case THistoryColumn::LocalPath:
        return "Arquivo local";
    case THistoryColumn::Sha256:
        break;
    }
    return "SHA-256";
}

std::string HistoryCell(const TJournalRow& row, THistoryColumn column)
{
    switch (column) {
    case THistoryColumn::Started:
        return LocalTimeText(row.startedNs);
    case THistoryColumn::Outcome:
        return OutcomeText(row.outcome);
    case THistoryColumn::RemoteName:
        return row.remoteName;
    case THistoryColumn::Size:
        return std::to_string(row.size);
    case THistoryColumn::Reply:
        // Only the cell is flattened: the row keeps its line breaks, and the CSV export quotes
        // them.
        return OneLine(row.reply);
    case THistoryColumn::Ended:
        return LocalTimeText(row.endedNs);
    case THistoryColumn::Server:
        return row.server;
    case THistoryColumn::User:
        return row.user;
    case THistoryColumn::LocalPath:
        return row.localPath;
    case THistoryColumn::Sha256:
        break;
    }
    return row.sha256;
}

TJournalFilter HistoryFilter(const std::string& text, std::optional<TDateTime> day)
{
    // The kept range is [first, last): " a b " gives 1 and 4, so "a b". The first < last tests
    // stop a text of blanks alone from running past its end; it becomes empty, which filters
    // nothing out.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && Blank(text[first]))
        ++first;
    while (last > first && Blank(text[last - 1]))
        --last;
    TJournalFilter filter;
    filter.text = text.substr(first, last - first);
    filter.day = day;
    return filter;
}

void MaskHistorySecret(std::vector<TJournalRow>& rows, const std::string& secret)
{
    // The pointers reach the row's own strings, so each masked text replaces the original in
    // place.
    for (TJournalRow& row : rows)
        for (std::string* text : {&row.server, &row.user, &row.remoteName, &row.localPath, &row.reply})
            *text = MaskSecret(std::move(*text), secret);
}
