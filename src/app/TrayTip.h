#pragma once

// The tray icon's tip: what the program is doing, for a glance at the notification area. No Qt.

#include <chrono>
#include <optional>
#include <string>

struct TTrayState {
    using Clock = std::chrono::system_clock;

    bool connected = false;
    std::string server;  // "host:port"; empty: none set
    // The file going out now, in the operator's words (TTransferProgress::TipText); empty: none.
    std::string transfer;
    // The last batch that delivered at least one file: when it ended and how many went.
    std::optional<Clock::time_point> lastDelivery;
    int lastDeliveryCount = 0;
    // When the automatic sending runs next; empty while it is off.
    std::optional<Clock::time_point> nextAutomatic;
    // The last failure, at any time since the start, in the operator's words.
    std::optional<Clock::time_point> lastFailure;
    std::string lastFailureText;
};

// Lines such as "Remessor", "Conectado a ftp.exemplo.com.br:21", "Enviando grande.bin: 51% de
// 1,5 GB, restam 8 min", "Última entrega: 15/12 15:04,
// 3 arquivo(s)", "Próximo envio automático: 15:09", "Última falha: 15/12 15:02: conexão recusada";
// times in the machine's local time. A long failure text is cut.
std::string TrayTipText(const TTrayState& state);
