/*
 * Turns a TTrayState into the tip's lines, choosing for each field the line for a set or an unset
 * value and leaving out the transfer and failure lines when there is nothing to tell.
 */
#include "app/TrayTip.h"

#include <ctime>

namespace {

constexpr size_t kFailureLength = 120;  // desktops cut long tips anyway; keep the start of the reason

std::string LocalTime(TTrayState::Clock::time_point when, const char* format)
{
    const std::time_t seconds = TTrayState::Clock::to_time_t(when);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    // strftime returns the length written, or 0 when the text does not fit, which gives an empty
    // string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The first line of a failure's text, cut to a length a tip can show.
std::string Shortened(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kFailureLength) {
        // With a two-byte character at bytes 119 and 120, byte 120 is a continuation byte, so the
        // cut moves back to 119 and the character is dropped whole.
        size_t cut = kFailureLength;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 character
        line = line.substr(0, cut) + "…";
    }
    return line;
}

}  // namespace

std::string TrayTipText(const TTrayState& state)
{
    std::string tip = "Remessor\n";
    if (state.connected)
        tip += "Conectado a " + state.server + "\n";
    else
        tip += "Desconectado\n";
    if (!state.transfer.empty())
        tip += state.transfer + "\n";
    if (state.lastDelivery)
        tip += "Última entrega: " + LocalTime(*state.lastDelivery, "%d/%m %H:%M") + ", " +
               std::to_string(state.lastDeliveryCount) + " arquivo(s)\n";
    else
        tip += "Nenhuma entrega desde o início\n";
    if (state.nextAutomatic)
        tip += "Próximo envio automático: " + LocalTime(*state.nextAutomatic, "%H:%M") + "\n";
    else
        tip += "Envio automático desligado\n";
    if (state.lastFailure)
        tip += "Última falha: " + LocalTime(*state.lastFailure, "%d/%m %H:%M") + ": " +
               Shortened(state.lastFailureText) + "\n";
    // Each line above ends in a newline; the last one goes.
    tip.pop_back();
    return tip;
}
