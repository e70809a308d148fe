#include "didod_nodes/shared/KeptExamination.h"

namespace hv::didod_nodes {

hv::Path KeptExamination::examine(const hv::String& text)
{
    if (keeps(text) && hv::fs::FileStamp::of(m_path.normalized()) == m_stamp) return m_path;
    m_path = text.isEmpty() ? hv::Path() : hv::Path(text, true);
    m_stamp = m_path.isFile() ? hv::fs::FileStamp::of(m_path.normalized()) : hv::fs::FileStamp();
    return m_path;
}

} // namespace hv::didod_nodes
