#pragma once

// The delivery history as both programs show it (the window's "Histórico de entregas" and
// `remessor-service --historico`): its columns, the text of each cell and the filter rule. The
// CSV export is JournalCsv's.

#include "common/DateTime.h"
#include "delivery/journal/JournalTypes.h"

#include <optional>
#include <string>
#include <vector>

enum class THistoryColumn { Started, Outcome, RemoteName, Size, Reply, Ended, Server, User, LocalPath, Sha256 };

// In the order shown: the reason of a failure stands beside its outcome; what identifies the file
// goes further right.
inline constexpr THistoryColumn kHistoryColumns[] = {
    THistoryColumn::Started, THistoryColumn::Outcome, THistoryColumn::RemoteName, THistoryColumn::Size,
    THistoryColumn::Reply,   THistoryColumn::Ended,   THistoryColumn::Server,     THistoryColumn::User,
    THistoryColumn::LocalPath, THistoryColumn::Sha256};

// The column's heading ("Início", "Resultado", ...), UTF-8.
const char* HistoryColumnTitle(THistoryColumn column);

// The cell's text: times local ("dd/mm/aaaa hh:mm:ss", empty while not ended), the outcome in
// words, the server's reply on one line, names as their bytes, the size in plain digits.
std::string HistoryCell(const TJournalRow& row, THistoryColumn column);

// The rows the history shows for a typed text and a day (none: every day): blanks around the text
// do not count.
TJournalFilter HistoryFilter(const std::string& text, std::optional<TDateTime> day);

// The secret (the password in the settings now) masked in every text of the rows: a reply stored
// before replies were masked may repeat it.
void MaskHistorySecret(std::vector<TJournalRow>& rows, const std::string& secret);
