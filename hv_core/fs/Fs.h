#pragma once
// Filesystem operations over UTF-8 paths: stdio wrappers, directories, file moves and copies,
// existence tests and directory listings.
#include <cstdint>
#include <cstdio>

namespace hv {
class String;
class StringVector;
} // namespace hv

namespace hv::fs {

// Thin stdio wrappers: no logging, no current-error record, 64-bit offsets.
FILE* Fopen(const String& path, const String& mode);
FILE* Freopen(const String& path, const String& mode, FILE* stream);
int Fclose(FILE* stream);
// True when the system removed the entry.
bool Fremove(const String& path);
int Fseek(FILE* stream, int64_t offset, int whence);
int64_t Ftell(FILE* stream);
unsigned long Fread(void* dst, unsigned long size, unsigned long count, FILE* stream);
unsigned long Fwrite(const void* src, unsigned long size, unsigned long count, FILE* stream);
int Fflush(FILE* stream);
// The system's result: 0 on success, -1 on failure.
int Frename(const String& from, const String& to);

// Creates the directory and every missing parent; true when it exists afterwards.
bool mkDir(const String& path);
// Removes an empty directory; true when no directory is left at the path.
bool rmDir(const String& path);
// True when no file is left at the path.
bool rmFile(const String& path);
// Moves a file over the target, keeping the old target as a backup until the move succeeded.
bool moveFile(const String& from, const String& to);
// Copies through a temporary file renamed into place; the target is untouched on failure.
bool copyFile(const String& from, const String& to);
bool isDir(const String& path);
// True for any existing entry that is not a directory.
bool isFile(const String& path);
bool exists(const String& path);
// Full paths of the sub-directories, in the order the system lists them.
StringVector listDirs(const String& dir);
// Full paths of the files whose extension (with or without the dot, any case) is listed.
StringVector listFiles(const String& dir, const StringVector& extensions);

} // namespace hv::fs
