/*
 * Splits a server text at its last colon into host and port, and joins them again with the port
 * always present.
 */
#include "settings/ServerAddress.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"

TServerAddress ParseServerAddress(const std::string& text, int32_t defaultPort)
{
    TServerAddress address;
    address.port = defaultPort;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        address.host = text;
        return address;
    }
    address.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    int32_t number = 0;
    // The first character must be a digit, which turns away a sign or a blank before the
    // conversion; "host:" fails as an empty port.
    if (port.empty() || port[0] < '0' || port[0] > '9' || !TryStrToInt(port, number) || number < 1 ||
        number > 65535)
        throw Exception(Format("Porta inválida no servidor FTP: \"%s\"", port));
    address.port = number;
    return address;
}

std::string ServerAddressText(const TServerAddress& address)
{
    return address.host + ":" + std::to_string(address.port);
}
