#include "hv_core/fs/Fs.h"

#include "hv_core/text/String.h"

namespace hv::fs {

FILE* Fopen(const String& path, const String& mode) { return ::fopen(path.buf(), mode.buf()); }

FILE* Freopen(const String& path, const String& mode, FILE* stream)
{
    return ::freopen(path.buf(), mode.buf(), stream);
}

int Fclose(FILE* stream) { return ::fclose(stream); }
bool Fremove(const String& path) { return ::remove(path.buf()) == 0; }
int Fseek(FILE* stream, int64_t offset, int whence) { return ::fseeko(stream, off_t(offset), whence); }
int64_t Ftell(FILE* stream) { return int64_t(::ftello(stream)); }

unsigned long Fread(void* dst, unsigned long size, unsigned long count, FILE* stream)
{
    return ::fread(dst, size, count, stream);
}

unsigned long Fwrite(const void* src, unsigned long size, unsigned long count, FILE* stream)
{
    return ::fwrite(src, size, count, stream);
}

int Fflush(FILE* stream) { return ::fflush(stream); }
int Frename(const String& from, const String& to) { return ::rename(from.buf(), to.buf()); }

} // namespace hv::fs
