#pragma once

// What the service tells of its rounds, as log lines, and what it keeps for its exit status. A
// failure reads as in the window's log: the Portuguese reason, the original text in parentheses.
//
//     rodada iniciada
//     enviado 1004-nfe.xml (48213 bytes)
//     enviado 1007-nfe.xml (5120 bytes), mas não registrado: disco cheio (...: database or disk is full)
//     enviado 1008-nfe.xml, mas ficou na pasta: não foi possível gravar em /dados/notas/enviados/2026-12: ...
//     falhou 1005-nfe.xml: o servidor recusou o pedido: arquivo ou pasta indisponível (Permission denied.)
//     adiado 1006-nfe.xml: ainda em gravação
//     ignorado 1007-nfe.xml: link simbólico para fora da pasta local (/etc/passwd); não é enviado
//     rodada encerrada: 1 enviado(s), 1 falha(s), 1 adiado(s)
//     rodada falhou: conexão recusada (Socket Error # 10061 Connection refused.)

#include "delivery/rules/DeliveryRound.h"
#include "service/ServiceLog.h"

#include <cstdint>
#include <functional>
#include <string>

class TServiceReport : public TRoundReport {
public:
    // `stop` says that the program must end: no further file starts, and the one under way is abandoned.
    TServiceReport(TServiceLog& log, bool verbose, std::function<bool()> stop);

    void RoundStarted() override;
    void FileStarted(int index, int total, const std::string& name, int64_t size) override;
    void FileDone(const std::string& name) override;
    void FileDoneUnrecorded(const std::string& name, const TFailureText& failure) override;
    void FileNotPutAway(const std::string& name, const TFailureText& failure) override;
    void FileFailed(const std::string& name, const TFailureText& failure) override;
    void FileSkipped(const std::string& name, TSkipReason reason) override;
    void FileIgnored(const std::string& name, const std::string& reason) override;
    void JournalSetAside(const std::string& message) override;
    void JournalUnavailable(const TFailureText& failure) override;
    void RoundEnded(const TBatchResult& result) override;
    void RoundFailed(const TFailureText& failure) override;
    bool StopRequested() override { return stop_(); }
    bool AbandonRequested() override { return stop_(); }

    // Whether every file that qualified in the rounds so far was delivered (or skipped for a
    // reason that is no failure) and every round went through.
    bool AllDelivered() const { return allDelivered_; }
    // From a file's start until it was delivered or failed.
    bool FileUnderWay() const { return fileUnderWay_; }

private:
    TServiceLog& log_;
    bool verbose_;
    std::function<bool()> stop_;
    int64_t size_ = 0;  // of the file under way
    bool fileUnderWay_ = false;
    bool fileSaid_ = false;  // a line of this round told of a file
    bool allDelivered_ = true;
};
