#pragma once
// Zip archives and zipped scenes (.qsz): packing files with deflate level 1 and unpacking
// them safely (no entry is ever written outside its target folder), with progress reports.
#include <cstdint>
#include <functional>

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::fs {

// Progress of readZip and writeZip: what is being done, and the fraction of the entries
// handled before the current one (index / count; 1 is never reported).
struct ZipProgress {
    String message;
    double progress = 0.0;
};

// Progress of readQsz and writeQsz, filled from ZipProgress field by field.
struct QszProgress {
    String message;
    double progress = 0.0;
};

using ZipProgressFn = std::function<void(ZipProgress)>;
using QszProgressFn = std::function<void(QszProgress)>;

// Extracts the archive into outDir (empty: the archive's directory); answers the full paths of
// the extracted files in archive order. A top-level .qsx entry lands at the archive's own path
// with the extension .qsx. Entries that are absolute, climb out with "..", are symbolic links
// or are damaged are refused with a log line; files are written to a temporary name and
// renamed into place, so a failed entry leaves what was on disk.
//
// Archive bombs are refused and leave nothing behind: an entry whose stated size exceeds what
// the expansion may still write, one that inflates past its stated size (stopped at that
// byte), entries that share compressed bytes. The expansion writes at most limit bytes
// (0: defaultExpansionLimit of the archive's size). A stop asked for during the expansion
// (hv::os::stopAsked, looked at between entries and every megabyte) gives it up the same way,
// without an error.
StringVector readZip(
    const String& archive, const String& outDir, const ZipProgressFn& progress, uint64_t limit = 0);

// The default bound of one expansion: 200 times the archive's size, at most 4 GiB.
uint64_t defaultExpansionLimit(uint64_t archiveBytes);

// Packs the files: a file whose stem equals the archive's stem at the top level, every other
// under "res/". Two different files with the same name get distinct entries ("res/wood.png",
// "res/wood-2.png"); entries[i] tells the entry name of files[i] (empty when it was skipped).
// The archive is written to a temporary file and renamed over the old one, so a failed write
// leaves the old archive as it was.
bool writeZip(const String& archive, const StringVector& files, const ZipProgressFn& progress,
    StringVector* entries = nullptr);

// The entry name that writeZip gives each file, decided before anything is packed (empty for
// a file that does not exist).
StringVector zipEntryNames(const String& archive, const StringVector& files);

// Expands a zipped scene into a new private temporary folder (mkdtemp under the temporary
// directory) and answers the path of the expanded scene file in scenePath: the folder holds
// "<archive stem>.qsx" and the resources under "res/". Nothing beside the archive is touched.
// True when at least one file was extracted.
// On failure, or when the archive is refused, the folder is removed again.
bool readQsz(const String& archive, const QszProgressFn& progress, String& scenePath, uint64_t limit = 0);

// writeZip of the scene file and its resources.
bool writeQsz(const String& archive, const StringVector& files, const QszProgressFn& progress,
    StringVector* entries = nullptr);

} // namespace hv::fs
