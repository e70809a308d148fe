#pragma once
// The process-wide diagnostic manager: errors, warnings and status texts of the stage layer go
// to every registered delegate; with none registered, to the standard error stream unless the
// manager is quiet. Safe to post from any thread.
#include <mutex>
#include <string>
#include <vector>

namespace hvusd {

struct TfCallContext {
    const char* file = "";
    const char* function = "";
    size_t line = 0;
};

class TfDiagnosticBase {
public:
    explicit TfDiagnosticBase(std::string commentary) : commentary_(std::move(commentary)) { }
    const std::string& GetCommentary() const { return commentary_; }

private:
    std::string commentary_;
};
class TfError : public TfDiagnosticBase {
    using TfDiagnosticBase::TfDiagnosticBase;
};
class TfWarning : public TfDiagnosticBase {
    using TfDiagnosticBase::TfDiagnosticBase;
};
class TfStatus : public TfDiagnosticBase {
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TfDiagnosticMgr {
public:
    class Delegate {
    public:
        virtual ~Delegate();
        virtual void IssueError(const TfError& err) = 0;
        virtual void IssueFatalError(const TfCallContext& context, const std::string& msg) = 0;
        virtual void IssueStatus(const TfStatus& status) = 0;
        virtual void IssueWarning(const TfWarning& warning) = 0;
    };

    static TfDiagnosticMgr& GetInstance();
    void AddDelegate(Delegate* d);
    void RemoveDelegate(Delegate* d);
    void SetQuiet(bool quiet);

    void PostError(const std::string& text);
    void PostWarning(const std::string& text);
    void PostStatus(const std::string& text);

private:
    TfDiagnosticMgr() = default;
    enum class Kind { Error, Warning, Status };
    void post(Kind kind, const std::string& text);
    std::mutex mutex_;
    std::vector<Delegate*> delegates_;
    bool quiet_ = false;
};

} // namespace hvusd
