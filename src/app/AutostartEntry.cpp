/*
 * Keeps a desktop file in the user's autostart folder and escapes the program path for its Exec
 * line. Paths are rebuilt from the entry's names on each call and its presence is read from disk,
 * so nothing is cached. Writing goes through a temporary file and a rename, and entries under
 * former names go only once the new one is in place.
 */
#include "app/AutostartEntry.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "settings/UserConfigFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Characters a desktop file's Exec line gives a meaning of its own: an argument holding one goes in double quotes.
constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The autostart folder is a sibling of the program's own configuration folder, so that path must
// not end in a slash, or its parent would be the folder itself.
std::string AutostartFolder()
{
    return fs::path(UserConfigFolder()).parent_path().string() + "/autostart";
}

}  // namespace

// Escapes in two passes, the Exec quoting first and the string escape over its result: `a$b`
// becomes `"a\$b"`, then `"a\\$b"`. A % is doubled but needs no quotes, so `50%` gives `50%%`. An
// empty argument becomes `""`, or it would vanish from the command line.
std::string ExecArgument(const std::string& argument)
{
    std::string quoted;
    const bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    for (const char c : argument) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';  // a lone % would be a field code
    }
    if (needsQuotes)
        quoted = '"' + quoted + '"';
    // The key's value is a string, whose own escape for a backslash is a second one.
    std::string value;
    for (const char c : quoted)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

TAutostartEntry::TAutostartEntry(std::string program, std::string name, std::vector<std::string> formerNames)
    : program_(std::move(program)), name_(std::move(name)), formerNames_(std::move(formerNames))
{
}

std::string TAutostartEntry::Path() const
{
    return PathOf(name_);
}

std::string TAutostartEntry::PathOf(const std::string& name) const
{
    return AutostartFolder() + "/" + name + ".desktop";
}

bool TAutostartEntry::Exists() const
{
    std::error_code error;
    if (fs::is_regular_file(Path(), error))
        return true;
    for (const std::string& name : formerNames_)
        if (name != name_ && fs::is_regular_file(PathOf(name), error))
            return true;
    return false;
}

std::string TAutostartEntry::Content() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Remessor\n"
           "Comment=Keep the files of a local folder delivered to an FTP server\n"
           "Comment[pt_BR]=Mantém os arquivos de uma pasta local entregues a um servidor FTP\n"
           "Exec=" + ExecArgument(program_) + " --minimized\n"
           "Icon=remessor\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void TAutostartEntry::Write() const
{
    const std::string path = Path();
    std::error_code error;
    fs::create_directories(AutostartFolder(), error);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << Content();
        // Closing flushes the buffer, so a full disk shows in the stream's state before the
        // rename.
        out.close();
        if (!out)
            error = std::make_error_code(std::errc::io_error);
    }
    if (!error)
        fs::rename(temporary, path, error);
    if (error) {
        // Saved first, because the clean-up below overwrites `error`.
        const int number = error.value();
        fs::remove(temporary, error);
        throw EWriteError(Format("Unable to write to %s", path), path, number);
    }
    RemoveFormer();
}

void TAutostartEntry::Remove() const
{
    RemoveFormer();
    std::error_code error;
    fs::remove(Path(), error);
    if (error)
        throw EWriteError(Format("Unable to write to %s", Path()), Path(), error.value());
}

void TAutostartEntry::RemoveFormer() const
{
    for (const std::string& name : formerNames_) {
        // A former name equal to the current one is skipped, or Write would delete the entry it
        // has just made.
        if (name == name_)
            continue;
        const std::string path = PathOf(name);
        std::error_code error;
        // A missing file is no error here, only a failed removal is.
        fs::remove(path, error);
        if (error)
            throw EWriteError(Format("Unable to write to %s", path), path, error.value());
    }
}
