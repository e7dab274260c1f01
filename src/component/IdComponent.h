#pragma once

// The base of every protocol object: it keeps the process's socket stack alive while any such
// object exists, reports status changes with fixed texts, and reports transfer progress per
// direction with nested work units.

#include "component/IdBaseComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

enum TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted,
};

enum TWorkMode { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent = std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode)>;

// The format text of a status.
const char* StatusText(TIdStatus status);

class TIdComponent : public TIdBaseComponent {
public:
    // Brings the socket stack when this is the first protocol object; throws what making it throws.
    TIdComponent();
    // Frees the socket stack when this is the last protocol object.
    ~TIdComponent() override;

    TIdStatusEvent OnStatus;
    TWorkEvent OnWork;
    TWorkBeginEvent OnWorkBegin;
    TWorkEndEvent OnWorkEnd;

    // Raises OnStatus with the status's format text, the argument in place of its %s.
    void ReportStatus(TIdStatus status, const std::string& argument = std::string());

    // Opens a work unit; only the outermost one resets the count and raises OnWorkBegin.
    virtual void StartWork(TWorkMode mode, int64_t maximum);
    // Adds to the open unit's count and raises OnWork with the running total; nothing at level 0.
    virtual void ReportWork(TWorkMode mode, int64_t count);
    // Closes a work unit; the outermost raises OnWorkEnd.
    virtual void FinishWork(TWorkMode mode);

    int64_t WorkCount(TWorkMode mode) const { return work_[mode].count; }
    int64_t WorkCountMax(TWorkMode mode) const { return work_[mode].countMax; }
    int32_t WorkLevel(TWorkMode mode) const { return work_[mode].level; }

    // Number of protocol objects in existence.
    static int32_t LiveComponentCount();

private:
    struct WorkState {
        int64_t count = 0;
        int64_t countMax = 0;
        int32_t level = 0;
    };
    std::array<WorkState, 2> work_ {};
};
