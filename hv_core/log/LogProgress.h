#pragma once
// Progress lines on the log (level Progress) and the reporter that turns a counted loop into
// a few of them. Line texts: "0|" + title (begin), "1|" (end), value + "|" + text (progress).
#include <mutex>

#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv {

void logProgressBegin(const hv::String& title);
void logProgressEnd();
void logProgress(double value, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool logIsProgressBegin(const hv::String& line);
bool logIsProgressEnd(const hv::String& line);
// The value before the first "|"; -1 when there is none or it is not a number.
double logProgressValue(const hv::String& line);
// The text after the first "|"; empty when there is none.
hv::String logProgressText(const hv::String& line);

namespace impl {

class LogProgress : public RefCounted {
public:
    LogProgress(const hv::String& title, unsigned long count, unsigned long minimum, bool started);
    ~LogProgress() override;
    void start();
    void step(long index);
    void end();
    unsigned long stepSize() const { return m_stepSize; }

private:
    hv::String m_title;
    unsigned long m_count;
    unsigned long m_stepSize;
    long m_current = 0;
    unsigned long m_minimum;
    bool m_started;
    bool m_ended = false;
    std::mutex m_stepMutex; // steps come from several workers at once
};

} // namespace impl

// Shared reporter: copies report on one progress; the last copy to go ends it.
class LogProgress : public RefersTo<impl::LogProgress> {
public:
    LogProgress(const hv::String& title, unsigned long count, unsigned long minimum = 0, bool started = true);
    void start();
    // Index of the step, negative for the next one; workers may step one reporter at the same time.
    void step(long index = -1);
    void end();
    unsigned long stepSize() const;
};

} // namespace hv
