#pragma once

// What a send batch left out and why, in one line of the log after its count: "Fora deste envio:
// 5 já entregues, 2 em gravação." or "Fora deste envio: nenhum arquivo selecionado.". And which
// files a tick takes: without a base date, every file of the list when "somente novos" keeps what
// went from going again, else the selection, as the operator's "Enviar".

#include "delivery/rules/DeliveryCore.h"

#include <string>

// The request of a tick with "somente novos" `onlyNew`: without a base date, every entry.
TSendRequest TickRequest(TSendRequest request, bool onlyNew);

// The line for a batch of `request` that came to `result`; empty when nothing was left out.
// `tick`: an automatic interval's batch, which says too when it went by the selection.
std::string LeftOutLine(const TSendRequest& request, const TBatchResult& result, bool tick);
