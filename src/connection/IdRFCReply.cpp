/*
 * Keeps a reply's numeric and text codes in step: each setter writes the other's field directly,
 * so neither calls back.
 */
#include "connection/IdRFCReply.h"

#include "common/IdGlobal.h"

void TIdRFCReply::SetNumericCode(int32_t value)
{
    numericCode_ = value;
    if (value > 0)
        textCode_ = std::to_string(value);
}

void TIdRFCReply::SetTextCode(const std::string& value)
{
    textCode_ = value;
    if (!value.empty())
        numericCode_ = StrToIntDef(value, 0);
}

void TIdRFCReply::ResetReply()
{
    numericCode_ = 0;
    text_.Clear();
    lines_.Clear();
    textCode_.clear();
}

void TIdRFCReply::ParseReplyLines(const TStringList& lines)
{
    ResetReply();
    lines_.Assign(lines);
    if (lines.Empty())
        return;
    std::string code = TrimControl(lines.Strings(0).substr(0, 4));
    // "220-Welcome" yields "220-" here; the hyphen is cut so that the text code is "220" and
    // converts to a number.
    if (code.size() == 4 && code[3] == '-')
        code.resize(3);
    SetTextCode(code);
    // Every line loses its first four characters, whether or not it carries the code.
    for (const std::string& line : lines)
        text_.Add(line.size() > 4 ? line.substr(4) : std::string());
}

void TIdRFCReply::CopyReplyFrom(const TIdRFCReply& source)
{
    // Copying onto itself would lose everything, since ResetReply empties the source too.
    if (&source == this)
        return;
    ResetReply();
    numericCode_ = source.numericCode_;
    text_.Assign(source.text_);
    lines_.Assign(source.lines_);
    textCode_ = source.textCode_;
}
