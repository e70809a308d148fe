#include "didod_sdk/usd/DiagnosticsDelegate.h"

#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

DiagnosticsDelegate::~DiagnosticsDelegate() = default;

void DiagnosticsDelegate::IssueError(const hvusd::TfError& err)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errors.push_back(String(err.GetCommentary().c_str()));
}

void DiagnosticsDelegate::IssueFatalError(const hvusd::TfCallContext&, const std::string& msg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errors.push_back(String(msg.c_str()));
}

void DiagnosticsDelegate::IssueStatus(const hvusd::TfStatus& status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statuses.push_back(String(status.GetCommentary().c_str()));
}

void DiagnosticsDelegate::IssueWarning(const hvusd::TfWarning& warning)
{
    std::lock_guard<std::mutex> lock(mutex_);
    warnings.push_back(String(warning.GetCommentary().c_str()));
}

StringVector DiagnosticsDelegate::errorTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors.dup();
}

StringVector DiagnosticsDelegate::warningTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings.dup();
}

StringVector DiagnosticsDelegate::statusTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses.dup();
}

void DiagnosticsDelegate::logAndClear()
{
    StringVector w, e;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        w = warnings.dup();
        e = errors.dup();
        errors.clear();
        warnings.clear();
        statuses.clear();
    }
    for (unsigned long i = 0; i < w.size(); ++i) logWarning("USD:  %d. %s", int(i + 1), w[i].trim().c_str());
    for (unsigned long i = 0; i < e.size(); ++i) logError("USD:  %d. %s", int(i + 1), e[i].trim().c_str());
}

} // namespace hv::didod_sdk
