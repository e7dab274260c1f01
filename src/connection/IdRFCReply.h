#pragma once

// One server reply of a line-oriented command protocol: its code as a number and as text, and
// its text lines without their first four characters.

#include "common/StringList.h"

#include <cstdint>
#include <string>

class TIdRFCReply {
public:
    TIdRFCReply() = default;

    int32_t NumericCode() const { return numericCode_; }
    // A value above 0 also sets TextCode to its digits.
    void SetNumericCode(int32_t value);
    const std::string& TextCode() const { return textCode_; }
    // A non-empty value also sets NumericCode to its decimal reading (0 when it is not a number).
    void SetTextCode(const std::string& value);
    const TStringList& Text() const { return text_; }
    void SetText(const TStringList& lines) { text_.Assign(lines); }
    // The lines ParseReplyLines was given, whole: a reply whose lines carry more than text after
    // the code (FEAT's one feature per line) is read from these.
    const TStringList& Lines() const { return lines_; }

    // Empties the record (the fields directly, without the setters' rules).
    void ResetReply();
    // Makes the record describe the reply whose raw lines are given.
    void ParseReplyLines(const TStringList& lines);
    // An exact copy of another record, its two codes as they are.
    void CopyReplyFrom(const TIdRFCReply& source);

    // The message of the error built from this reply: every text line followed by CR LF.
    std::string ErrorMessage() const { return text_.Text(); }

private:
    int32_t numericCode_ = 0;
    TStringList text_;
    TStringList lines_;
    std::string textCode_;
};
