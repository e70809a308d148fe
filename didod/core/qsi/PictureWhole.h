#pragma once
// Whether a render image's last production picture was made whole. A picture that left rows unmade
// (no memory for their buffers, or images that do not cover it) is not written over an earlier
// picture file until a later one is whole; the first such picture is warned of, with what it gave up.
#include <atomic>

#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

class PictureWhole {
public:
    // Records the picture just made; answers whole.
    bool note(bool whole)
    {
        m_missesRows.store(!whole);
        if (!whole && !m_warned.exchange(true)) {
            char left[96];
            hv::os::describeMemoryLeft(left, sizeof left);
            hv::logWarning("Production picture: no memory for some of its rows (%s); they are not made, and "
                           "the picture is not saved until one is made whole.",
                left);
        }
        return whole;
    }
    // Records a picture left unmade without the warning (its cause has its own message).
    void missRows() { m_missesRows.store(true); }
    bool missesRows() const { return m_missesRows.load(); }

private:
    std::atomic<bool> m_missesRows {false};
    std::atomic<bool> m_warned {false};
};

} // namespace hv::didod
