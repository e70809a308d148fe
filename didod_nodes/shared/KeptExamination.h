#pragma once
// A path examination kept between Preps: examining resolves every link of the path, so a node that
// names the same file Prep after Prep keeps the examination and checks it with one plain status
// read. The kept examination is taken while the text is the same and the status agrees on the
// file's device, inode, type, size and both times (its stamp); anything else examines the text again.
#include "hv_core/fs/FileStamp.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_nodes {

class KeptExamination {
public:
    // The kept examination of the text when it still holds; else the text examined now (kept
    // when it names a file). The empty text gives the empty path.
    hv::Path examine(const hv::String& text);
    // The text is the one whose examination is kept.
    bool keeps(const hv::String& text) const { return m_stamp.exists() && text == m_path.input(); }

private:
    hv::Path m_path;
    hv::fs::FileStamp m_stamp; // of the kept file, read by its normalised name
};

} // namespace hv::didod_nodes
