#pragma once

// What failed, in the operator's words: the one place where a failure becomes Portuguese, for the
// window's boxes, log and notifications and for the service's log alike. The wording comes from
// the exception's class and the numbers it carries (socket error, reply code, certificate problem,
// errno), never from its English text, which goes along unchanged for support.
//
//     EIdSocketError(10061, "Socket Error # 10061\r\nConnection refused.")
//         -> {"conexão recusada", "Socket Error # 10061 Connection refused."}
//     EIdProtocolReplyError(530, "Login incorrect.\r\n")
//         -> {"o servidor recusou o usuário ou a senha", "Login incorrect."}
//
// OperatorText.h composes the sentences shown from it.

#include <exception>
#include <string>

struct TFailureText {
    // Why, in Portuguese, without a final full stop; in lower case but for the program's own
    // messages ("Envio interrompido: o programa está encerrando"), which read as they were written.
    std::string reason;
    // The exception's own text on one line, for support; empty when the reason says all of it
    // (the program's own Portuguese messages, a certificate refusal).
    std::string original;

    bool operator==(const TFailureText&) const = default;
};

TFailureText DescribeFailure(const std::exception& failure);

// The same failure with every occurrence of `secret` masked in both texts (MaskSecret's rule): a
// server may repeat the password in its words.
TFailureText Masked(TFailureText failure, const std::string& secret);

// The exception's own text as thrown: the message of one of the program's exceptions, else what().
// What the delivery journal records.
std::string OriginalText(const std::exception& failure);
