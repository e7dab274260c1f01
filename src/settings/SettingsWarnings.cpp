/*
 * Collects the warnings to show the operator about a settings file and the password key file.
 * Broken section headers are found in the file's content, and the key file is judged by its
 * permission bits alone. The two checks are independent, so a settings file that cannot be opened
 * counts as empty and the key file is still checked.
 */
#include "settings/SettingsWarnings.h"

#include "common/IdGlobal.h"
#include "settings/PasswordKeyFile.h"
#include "settings/ProfileText.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

constexpr const char* kBrokenHeader =
    "%s, linha %d: \"%s\" não fecha o nome da seção com \"]\"; as chaves abaixo dela não são lidas como dessa "
    "seção. Corrija a linha.";
constexpr const char* kLooseKeyFile =
    "A chave das senhas %s pode ser lida ou alterada por outros usuários (permissões %04o): quem a lê abre as "
    "senhas salvas. Deixe-a só para você: chmod 600 %s";

}  // namespace

std::vector<std::string> SettingsContentWarnings(const std::string& content, const std::string& path)
{
    std::vector<std::string> warnings;
    for (const TBrokenSectionHeader& header : ProfileBrokenSectionHeaders(content))
        warnings.push_back(Format(kBrokenHeader, path, header.line, header.text));
    return warnings;
}

std::string KeyFileWarning(const std::string& keyPath)
{
    struct stat info {};
    // Any permission for group or others triggers the warning: 0640 leaves 040 under the mask,
    // 0600 leaves nothing. A missing key file gives no warning.
    if (::stat(keyPath.c_str(), &info) != 0 || (info.st_mode & 077) == 0)
        return std::string();
    return Format(kLooseKeyFile, keyPath, static_cast<int>(info.st_mode & 07777), keyPath);
}

std::vector<std::string> SettingsWarnings(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    std::vector<std::string> warnings = SettingsContentWarnings(content.str(), path);
    if (std::string loose = KeyFileWarning(PasswordKeyPath()); !loose.empty())
        warnings.push_back(std::move(loose));
    return warnings;
}
