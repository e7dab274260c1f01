/*
 * Turns the command line into TServiceArguments in one pass from left to right, checking each
 * value as it is read, and then checks which options may go together. The first problem ends the
 * parsing and comes back as text; nullopt means the arguments are usable. The combination checks
 * wait until the pass is over, so the order of the options does not matter. On an error the
 * structure may be partly filled.
 */
#include "service/ServiceArguments.h"

#include <charconv>

// Kept in step with the parser by hand: a new option needs its text here, a branch in
// ParseServiceArguments and, if it takes a value, an entry in TakesValue.
const char* const ServiceUsage =
    "usage: remessor-service [-c SETTINGS_FILE] [--once] [-v] [--interval-ms MS]\n"
    "       remessor-service [-c SETTINGS_FILE] --definir-senha\n"
    "       remessor-service [-c SETTINGS_FILE] --historico [--dia AAAA-MM-DD] [--filtro TEXTO] [--csv]\n"
    "\n"
    "Delivers the files of the window's settings (ConfigFTP.ini) without a window: a round at start,\n"
    "then one every tempo_envio minutes, until SIGTERM or SIGINT; SIGHUP reads the settings again.\n"
    "Logs one line per event on standard error.\n"
    "\n"
    "  -c SETTINGS_FILE  the settings file (default: where the window keeps it)\n"
    "  --once            one round, then exit: 0 every qualifying file delivered (or none),\n"
    "                    1 some file or the connection failed, 2 bad usage or unreadable settings;\n"
    "                    silent when there was nothing to deliver and nothing failed\n"
    "  -v                also the round's lines and the connection's status texts\n"
    "  --interval-ms MS  for tests and scripts: MS milliseconds between rounds instead of tempo_envio\n"
    "  --definir-senha   read the password from standard input (one line; not echoed on a terminal)\n"
    "                    and store it protected by the key file in the settings file\n"
    "  --historico       print the delivery journal's attempts, newest first\n"
    "  --dia AAAA-MM-DD  only the attempts started on that day\n"
    "  --filtro TEXTO    only those whose file, server, user or reply holds TEXTO (any case)\n"
    "  --csv             as the window's CSV export instead of columns\n"
    "  -h, --help        this text\n";

namespace {

bool ReadMilliseconds(const std::string& text, int64_t& value)
{
    // The whole text must be the number: "500ms" stops at the "m", short of the end, and is
    // refused. A number too large for int64_t comes back as an error, and 0 or a negative one
    // fails the last test.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

// "AAAA-MM-DD", a day of the calendar.
bool ReadDay(const std::string& text, TDateTime& day)
{
    // The length is tested first, which keeps the fixed positions read below inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    const auto number = [&text](size_t at, size_t length, int& value) {
        const char* end = text.data() + at + length;
        const auto [stop, error] = std::from_chars(text.data() + at, end, value);
        // from_chars accepts a minus sign, so "2024--1-05", which has its dashes in the right
        // places, would give month -1; the test of the first character refuses it.
        return error == std::errc() && stop == end && text[at] != '-' && text[at] != '+';
    };
    int year = 0, month = 0, dayOfMonth = 0;
    return number(0, 4, year) && number(5, 2, month) && number(8, 2, dayOfMonth) &&
           TryEncodeDate(year, month, dayOfMonth, day);
}

bool TakesValue(const std::string& flag)
{
    // Must name every option whose branch reads arguments[++i]: the check at the top of the loop
    // relies on this list to keep that read within the vector.
    return flag == "-c" || flag == "--interval-ms" || flag == "--dia" || flag == "--filtro";
}

}  // namespace

std::optional<std::string> ParseServiceArguments(const std::vector<std::string>& arguments,
                                                 TServiceArguments& parsed)
{
    bool historyOption = false;  // --dia, --filtro or --csv
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        // Only the presence of a value is checked, not its look: in "--filtro --csv" the text to
        // search for is "--csv", and no CSV is asked for.
        if (TakesValue(flag) && i + 1 >= arguments.size())
            return "option " + flag + " needs a value";
        if (flag == "--once") {
            parsed.once = true;
        } else if (flag == "-v") {
            parsed.verbose = true;
        } else if (flag == "-h" || flag == "--help") {
            parsed.help = true;
        } else if (flag == "--definir-senha") {
            parsed.setPassword = true;
        } else if (flag == "--historico") {
            parsed.history = true;
        } else if (flag == "--csv") {
            parsed.historyCsv = historyOption = true;
        } else if (flag == "-c") {
            parsed.settingsPath = arguments[++i];
            // An empty path stands for the default place in TServiceArguments, so -c with an empty
            // value would otherwise silently pick the default file.
            if (parsed.settingsPath.empty())
                return std::string("option -c: the settings file is empty");
        } else if (flag == "--interval-ms") {
            int64_t milliseconds = 0;
            if (!ReadMilliseconds(arguments[++i], milliseconds))
                return "option --interval-ms: '" + arguments[i] + "' is not a number of milliseconds above 0";
            parsed.intervalMs = milliseconds;
        } else if (flag == "--dia") {
            TDateTime day = 0;
            if (!ReadDay(arguments[++i], day))
                return "option --dia: '" + arguments[i] + "' is not a day AAAA-MM-DD";
            parsed.historyDay = day;
            historyOption = true;
        } else if (flag == "--filtro") {
            parsed.historyText = arguments[++i];
            // Noted separately because an empty text is accepted and would leave historyText as if
            // the option had not been given.
            historyOption = true;
        } else {
            return "unknown option " + flag;
        }
    }
    // Help skips the combination checks, so "--help --csv" is fine, but an unknown option or a bad
    // value anywhere has already returned its error from the loop.
    if (parsed.help)
        return std::nullopt;
    if (historyOption && !parsed.history)
        return std::string("--dia, --filtro and --csv need --historico");
    if (parsed.setPassword && parsed.history)
        return std::string("--definir-senha and --historico go one at a time");
    // Both modes at once were refused just above, so the message can name the single one that is
    // set. intervalMs is tested for presence, not for its value.
    if ((parsed.setPassword || parsed.history) && (parsed.once || parsed.intervalMs || parsed.verbose))
        return std::string("--once, --interval-ms and -v are for delivering, not with ") +
               (parsed.setPassword ? "--definir-senha" : "--historico");
    return std::nullopt;
}
