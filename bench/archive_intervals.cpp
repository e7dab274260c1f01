// A folder that receives files at every interval, delivered by headless rounds: the time of each
// round, with the delivered files archived (apos_envio=A) or kept in the folder (apos_envio=M, with
// somente_novos so that only the new ones go). With archiving the folder stays small and the last
// round takes about what the first took; kept, every round reads, dates and checks them all.
//
// usage: archive_intervals HOST:PORT USER FOLDER JOURNAL A|M [INTERVALS [FILES]]
//        (the password from REMESSOR_FTP_PASSWORD; the files go to the login folder)
// prints one line per round, "ROUND SECONDS", then "first S last S ratio R".

#include "delivery/rules/DeliveryRound.h"
#include "delivery/session/DeliverySession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Reports nothing: the rounds alone are timed.
class QuietReport : public TRoundReport {
public:
    void FileFailed(const std::string& name, const TFailureText& failure) override
    {
        std::cerr << "failed " << name << ": " << failure.reason << "\n";
    }
};

// The files of one interval, as a billing system writes them: a few kilobytes of XML each.
void Arrive(const std::string& folder, int interval, int files)
{
    const std::string body = "<nfe>" + std::string(3000, 'x') + "</nfe>\n";
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%04d-%04d-nfe.xml", interval, i);
        std::ofstream(folder + name, std::ios::binary) << body;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::cerr << "usage: archive_intervals HOST:PORT USER FOLDER JOURNAL A|M [INTERVALS [FILES]]\n";
        return 2;
    }
    const char* password = std::getenv("REMESSOR_FTP_PASSWORD");
    const int intervals = argc > 6 ? std::atoi(argv[6]) : 50;
    const int files = argc > 7 ? std::atoi(argv[7]) : 100;
    TDeliveryProfile profile;
    profile.server = argv[1];
    profile.login = argv[2];
    profile.password = password ? password : "";
    profile.folder = argv[3];
    profile.mask = "*-nfe.xml";
    profile.onlyNew = true;
    profile.afterDelivery = std::string(argv[5]) == "A" ? TAfterDelivery::Archive : TAfterDelivery::Keep;
    TDeliverySession session(profile, {argv[4], 60000, 0});
    QuietReport report;
    double first = 0, last = 0;
    for (int interval = 1; interval <= intervals; ++interval) {
        Arrive(profile.folder, interval, files);
        const auto start = std::chrono::steady_clock::now();
        const TBatchResult result = session.RunRound(report);
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (interval == 1)
            first = last;
        if (result.done != files || !result.failures.empty()) {
            std::cerr << "round " << interval << ": " << result.done << " delivered\n";
            return 1;
        }
        std::printf("%d %.3f\n", interval, last);
    }
    std::printf("first %.3f last %.3f ratio %.2f\n", first, last, last / first);
    return 0;
}
