/*
 * Takes the feature lines out of a FEAT reply and looks names up in them.
 */
#include "ftp/FtpFeatures.h"

#include "common/IdGlobal.h"

std::vector<std::string> FeaturesOfReply(const TIdRFCReply& reply)
{
    const std::vector<std::string>& lines = reply.Lines().Items();
    if (reply.NumericCode() != 211 || lines.size() < 2)
        return {};
    // Two lines give an empty range; fewer would put its end before its start.
    return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

bool HasFeature(const std::vector<std::string>& features, const std::string& name)
{
    for (const std::string& line : features)
        if (SameTextAscii(line.substr(0, line.find(' ')), name))
            return true;
    return false;
}
