#include "hv_core/fs/FileDialogs.h"

#include "hv_core/os/Spawn.h"
#include "hv_core/os/dialogs/DialogHelper.h"

namespace hv::fs {

namespace impl {

String filterText(const String& description, const StringVector& extensions)
{
    if (extensions.empty()) return description;
    return description + " (" + extensions.join(", ") + ")";
}

StringVector filterPatterns(const StringVector& extensions)
{
    StringVector out;
    for (const String& e : extensions) {
        if (e.startsWith("*"))
            out.push_back(e);
        else
            out.push_back(String("*") + (e.startsWith(".") ? e : String(".") + e));
    }
    return out;
}

std::vector<std::string> browseArguments(const os::dialogs::Helper& helper, BrowseKind kind, bool multiple,
    const String& title, const String& defaultPath, const String& description, const StringVector& patterns)
{
    std::vector<std::string> a {helper.path};
    const std::string globs = patterns.join(" ").buf();
    if (helper.kind == os::dialogs::HelperKind::Kdialog) {
        a.push_back("--title");
        a.push_back(title.buf());
        a.push_back(kind == BrowseKind::Folder ? "--getexistingdirectory"
                : kind == BrowseKind::Save     ? "--getsavefilename"
                                               : "--getopenfilename");
        if (multiple && kind == BrowseKind::Open) {
            a.push_back("--multiple");
            a.push_back("--separate-output");
        }
        a.push_back(defaultPath.isEmpty() ? "." : defaultPath.buf());
        if (kind != BrowseKind::Folder && !patterns.empty()) a.push_back(globs + "|" + description.buf());
        return a;
    }
    a.push_back("--file-selection");
    a.push_back(std::string("--title=") + title.buf());
    if (!defaultPath.isEmpty()) a.push_back(std::string("--filename=") + defaultPath.buf());
    if (kind == BrowseKind::Folder) a.push_back("--directory");
    if (kind == BrowseKind::Save) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    if (multiple && kind == BrowseKind::Open) {
        a.push_back("--multiple");
        a.push_back("--separator=|");
    }
    if (kind != BrowseKind::Folder && !patterns.empty())
        a.push_back(std::string("--file-filter=") + description.buf() + " | " + globs);
    return a;
}

StringVector splitAnswer(const std::string& output)
{
    StringVector out;
    std::string piece;
    for (char c : output + "|") {
        if (c == '|' || c == '\n' || c == '\r') {
            if (!piece.empty()) out.push_back(String(piece.c_str()));
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out;
}

StringVector browse(BrowseKind kind, bool multiple, const String& title, const String& defaultPath,
    const String& filterDescription, const StringVector& extensions)
{
    const String description = filterText(filterDescription, extensions);
    const StringVector patterns = filterPatterns(extensions);
    const os::dialogs::Helper& helper = os::dialogs::systemHelper();
    if (helper.kind == os::dialogs::HelperKind::None)
        return StringVector(); // no dialog available: as cancelled
    os::spawn::Captured run = os::spawn::run(
        helper.path, browseArguments(helper, kind, multiple, title, defaultPath, description, patterns));
    if (run.startError != 0 || run.status != 0) return StringVector();
    return splitAnswer(run.output);
}

} // namespace impl

namespace {

String first(const StringVector& v) { return v.empty() ? String() : v.front(); }

} // namespace

String browseFile(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions)
{
    return first(
        impl::browse(impl::BrowseKind::Open, false, title, defaultPath, filterDescription, extensions));
}

StringVector browseFiles(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions)
{
    return impl::browse(impl::BrowseKind::Open, true, title, defaultPath, filterDescription, extensions);
}

String browseDir(const String& title, const String& defaultPath)
{
    return first(impl::browse(impl::BrowseKind::Folder, false, title, defaultPath, String(), StringVector()));
}

String saveFile(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions)
{
    return first(
        impl::browse(impl::BrowseKind::Save, false, title, defaultPath, filterDescription, extensions));
}

} // namespace hv::fs
