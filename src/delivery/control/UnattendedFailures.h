#pragma once

// What went wrong in one unattended run (a timer tick), gathered while it runs and told at its end
// in one notification: how many files were not sent and the first reason.

#include <string>

class TUnattendedFailures {
public:
    // `count` files were not sent; `firstReason` is why the first of them was not.
    void AddFiles(int count, const std::string& firstReason);
    // A failure of the run itself: the connection, the relisting, the journal.
    void Add(const std::string& reason);
    bool Empty() const { return files_ == 0 && firstReason_.empty(); }
    void Clear() { *this = TUnattendedFailures(); }
    // "Envio automático: 2 arquivo(s) não enviado(s). Primeiro motivo: REASON", or, when no file
    // failed, "Envio automático falhou: REASON".
    std::string Text() const;

private:
    int files_ = 0;
    std::string firstReason_;
};
