#pragma once
// A path examination kept between Preps: examining resolves every link of the path, so a node that
// names the same file Prep after Prep keeps the examination and checks it with one plain status
// read. The kept examination is taken while the text is the same and the status agrees on the
// file's device, inode, type, size and both times; anything else examines the text again.
#include <cstdint>

#include "hv_core/fs/Path.h"

namespace hv::didod_nodes {

class KeptExamination {
public:
    // The kept examination of the text when it still holds; else the text examined now (kept
    // when it names a file). The empty text gives the empty path.
    hv::Path examine(const hv::String& text);
    // The text is the one whose examination is kept.
    bool keeps(const hv::String& text) const { return m_stamped && text == m_path.input(); }

private:
    hv::Path m_path;
    uint64_t m_device = 0, m_inode = 0, m_mode = 0, m_size = 0;
    int64_t m_mtimeNs = 0, m_ctimeNs = 0;
    bool m_stamped = false; // the status above was read of the kept file
};

} // namespace hv::didod_nodes
