#pragma once
// Collects the stage layer's errors, warnings and status texts during a USD import. Reports
// may come from any thread: one mutex guards the three lists.
#include "didod_sdk/usdstage/Diagnostic.h"
#include "hv_core/text/StringVector.h"

#include <mutex>

namespace hv::didod_sdk {

class DiagnosticsDelegate : public hvusd::TfDiagnosticMgr::Delegate {
public:
    ~DiagnosticsDelegate() override;
    void IssueError(const hvusd::TfError& err) override;
    void IssueFatalError(const hvusd::TfCallContext& context, const std::string& msg) override;
    void IssueStatus(const hvusd::TfStatus& status) override;
    void IssueWarning(const hvusd::TfWarning& warning) override;

    // Independent copies of the lists, taken under the lock.
    StringVector errorTexts() const;
    StringVector warningTexts() const;
    StringVector statusTexts() const;
    // Logs the warnings, then the errors, each "USD:  %d. %s" numbered from 1 and trimmed, and
    // empties the three lists; status texts are never logged.
    void logAndClear();

    StringVector errors;
    StringVector warnings;
    StringVector statuses;

private:
    mutable std::mutex mutex_;
};

} // namespace hv::didod_sdk
