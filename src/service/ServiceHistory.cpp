/*
 * Prints the journal's attempts as an aligned table or as CSV. PrintHistory reads the filtered
 * rows, masks the password in them and only then hands them to one of the two writers. The rows go
 * to the stream and the messages to a separate descriptor, so redirected output holds no messages.
 * The table is built in memory before anything is printed, since a column's width depends on all
 * its cells.
 */
#include "service/ServiceHistory.h"

#include "common/WriteAll.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalCsv.h"
#include "delivery/journal/JournalHistory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Characters on the screen: a byte that does not continue a UTF-8 sequence starts one.
size_t Width(const std::string& text)
{
    // Counting bytes would misalign accented text: "não" has 4 bytes but takes 3 places.
    size_t width = 0;
    for (const char c : text)
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// A name may hold any byte but "/" and NUL: a control character would move the terminal's cursor or
// break the line.
std::string Printable(std::string text)
{
    // The cast matters where char is signed: the bytes of an accented letter would be negative,
    // hence below 0x20, and turn into question marks.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

}  // namespace

void WriteHistoryTable(std::ostream& out, const std::vector<TJournalRow>& rows)
{
    constexpr size_t kColumns = std::size(kHistoryColumns);
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size() + 1);
    lines.emplace_back();
    for (const THistoryColumn column : kHistoryColumns)
        lines.back().emplace_back(HistoryColumnTitle(column));
    for (const TJournalRow& row : rows) {
        lines.emplace_back();
        for (const THistoryColumn column : kHistoryColumns)
            lines.back().push_back(Printable(HistoryCell(row, column)));
    }
    size_t widths[kColumns] = {};
    for (const auto& line : lines)
        for (size_t column = 0; column < kColumns; ++column)
            widths[column] = std::max(widths[column], Width(line[column]));
    for (const auto& line : lines) {
        std::string text;
        for (size_t column = 0; column < kColumns; ++column) {
            const std::string& cell = line[column];
            // Cannot go below zero, as the width is the largest over these same cells: a cell of 3
            // in a column of 8 gets 5 blanks.
            const std::string padding(widths[column] - Width(cell), ' ');
            if (column > 0)
                text += "  ";
            if (kHistoryColumns[column] == THistoryColumn::Size)
                text += padding + cell;
            else if (column + 1 < kColumns)
                text += cell + padding;
            else
                text += cell;
        }
        // An empty last cell would leave the padding and the separator before it at the line's
        // end.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out << text << '\n';
    }
}

int PrintHistory(const TServiceArguments& arguments, const std::string& journalPath, const std::string& secret,
                 std::ostream& out, int messageFd)
{
    struct stat info {};
    // Only a missing file gets this message; other stat errors go on to the opening below, whose
    // exception gives the reason.
    if (::stat(journalPath.c_str(), &info) != 0 && errno == ENOENT) {
        WriteAll(messageFd, "Ainda não há registro de entregas em " + journalPath +
                           ": nenhuma entrega foi tentada por este usuário.\n");
        return 1;
    }
    std::vector<TJournalRow> rows;
    try {
        TJournalOptions options;
        options.readOnly = true;
        // Lives only inside this block, so the journal is closed before printing starts and slow
        // output does not hold it open.
        TDeliveryJournal journal(journalPath, options);
        rows = journal.Rows(HistoryFilter(arguments.historyText, arguments.historyDay));
    } catch (const std::exception& failure) {
        WriteAll(messageFd, "Não foi possível ler o registro de entregas: " + ReasonLine(DescribeFailure(failure)) + "\n");
        return 1;
    }
    MaskHistorySecret(rows, secret);
    try {
        if (arguments.historyCsv)
            WriteJournalCsvFile(out, rows);
        else
            WriteHistoryTable(out, rows);
        // Without the flush, a full disk might show only after 0 had been returned.
        out.flush();
        if (!out)
            throw std::runtime_error(std::strerror(errno));
    } catch (const std::exception& failure) {
        WriteAll(messageFd, std::string("Não foi possível escrever o histórico: ") + failure.what() + "\n");
        return 1;
    }
    return 0;
}
