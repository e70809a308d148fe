#include "didod_sdk/usdstage/Diagnostic.h"

#include <algorithm>
#include <cstdio>

namespace hvusd {

TfDiagnosticMgr::Delegate::~Delegate() = default;

TfDiagnosticMgr& TfDiagnosticMgr::GetInstance()
{
    static TfDiagnosticMgr mgr;
    return mgr;
}

void TfDiagnosticMgr::AddDelegate(Delegate* d)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (d && std::find(delegates_.begin(), delegates_.end(), d) == delegates_.end()) delegates_.push_back(d);
}

void TfDiagnosticMgr::RemoveDelegate(Delegate* d)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), d), delegates_.end());
}

void TfDiagnosticMgr::SetQuiet(bool quiet)
{
    std::lock_guard<std::mutex> lock(mutex_);
    quiet_ = quiet;
}

void TfDiagnosticMgr::PostError(const std::string& text) { post(Kind::Error, text); }
void TfDiagnosticMgr::PostWarning(const std::string& text) { post(Kind::Warning, text); }
void TfDiagnosticMgr::PostStatus(const std::string& text) { post(Kind::Status, text); }

void TfDiagnosticMgr::post(Kind kind, const std::string& text)
{
    // Delivered under the lock, so a delegate is never removed while it receives a report.
    std::lock_guard<std::mutex> lock(mutex_);
    if (delegates_.empty()) {
        if (!quiet_) {
            const char* word = kind == Kind::Error ? "Error" : kind == Kind::Warning ? "Warning" : "Status";
            std::fprintf(stderr, "USD %s: %s\n", word, text.c_str());
        }
        return;
    }
    for (Delegate* d : delegates_) {
        switch (kind) {
        case Kind::Error:
            d->IssueError(TfError(text));
            break;
        case Kind::Warning:
            d->IssueWarning(TfWarning(text));
            break;
        case Kind::Status:
            d->IssueStatus(TfStatus(text));
            break;
        }
    }
}

} // namespace hvusd
