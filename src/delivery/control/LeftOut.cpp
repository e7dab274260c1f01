/*
 * Settles which entries an automatic send takes and words what a finished batch left aside.
 * TickRequest comes before the batch and may widen its request; LeftOutLine comes after it and
 * turns the counts into phrases joined in a fixed order. Both read baseDate and everyEntry, so
 * LeftOutLine needs the request the batch really ran with, or its remarks on the selection will
 * not fit.
 */
#include "delivery/control/LeftOut.h"

#include <algorithm>
#include <vector>

namespace {

// The enumerator's value is the index, so skippedFor needs a slot for each reason asked for here.
int Count(const TBatchResult& result, TSkipReason reason)
{
    return result.skippedFor[static_cast<size_t>(reason)];
}

// "1 já entregue", "5 já entregues".
std::string Counted(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

TSendRequest TickRequest(TSendRequest request, bool onlyNew)
{
    // A base date wins over `onlyNew`: the request then passes through unchanged.
    if (!request.baseDate && onlyNew)
        request.everyEntry = true;
    return request;
}

std::string LeftOutLine(const TSendRequest& request, const TBatchResult& result, bool tick)
{
    std::vector<std::string> parts;
    const bool bySelection = !request.baseDate && !request.everyEntry;
    // none_of is true for an empty list, hence the separate check below that there are entries.
    const bool noneSelected = std::none_of(request.entries.begin(), request.entries.end(),
                                           [](const TListEntry& entry) { return entry.selected; });
    // What the date rule leaves out, the operator chose; what the selection leaves out, a tick tells.
    if (bySelection && !request.entries.empty() && noneSelected)
        parts.push_back("nenhum arquivo selecionado");
    else if (bySelection && tick && result.notQualified > 0)
        parts.push_back(Counted(result.notQualified, "não selecionado", "não selecionados"));
    if (const int n = Count(result, TSkipReason::Unchanged))
        parts.push_back(Counted(n, "já entregue", "já entregues"));
    if (const int n = Count(result, TSkipReason::NotStable))
        parts.push_back(Counted(n, "em gravação", "em gravação"));
    if (const int n = Count(result, TSkipReason::HeldElsewhere))
        parts.push_back(Counted(n, "em envio por outro programa", "em envio por outro programa"));
    // Returning here keeps the prefix from being logged with nothing after it.
    if (parts.empty())
        return std::string();
    std::string line = "Fora deste envio: ";
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i > 0 ? ", " : "") + parts[i];
    // On a tick with 1 of 3 entries selected and that one unchanged, the line reads "2 não
    // selecionados, 1 já entregue" and then this hint.
    if (bySelection && tick && result.notQualified > 0)
        line += " (sem Data Base e sem \"somente novos\", o envio automático leva só os arquivos selecionados)";
    return line + ".";
}
