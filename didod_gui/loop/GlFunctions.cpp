#include "didod_gui/loop/GlFunctions.h"

namespace hv::didod_gui::gl {

namespace {

Functions g_functions;

template <class F>
bool fetch(F& slot, void* (*lookup)(const char*), const char* name)
{
    slot = reinterpret_cast<F>(lookup(name));
    return slot != nullptr;
}

} // namespace

const Functions& functions() { return g_functions; }

bool load(void* (*lookup)(const char* name))
{
    Functions f;
    const bool ok = fetch(f.Viewport, lookup, "glViewport") && fetch(f.ClearColor, lookup, "glClearColor")
        && fetch(f.Clear, lookup, "glClear") && fetch(f.GenTextures, lookup, "glGenTextures")
        && fetch(f.DeleteTextures, lookup, "glDeleteTextures")
        && fetch(f.BindTexture, lookup, "glBindTexture") && fetch(f.TexParameteri, lookup, "glTexParameteri")
        && fetch(f.PixelStorei, lookup, "glPixelStorei") && fetch(f.TexImage2D, lookup, "glTexImage2D")
        && fetch(f.GetIntegerv, lookup, "glGetIntegerv") && fetch(f.Finish, lookup, "glFinish")
        && fetch(f.IsTexture, lookup, "glIsTexture");
    g_functions = ok ? f : Functions {};
    return ok;
}

void unload() { g_functions = Functions {}; }

} // namespace hv::didod_gui::gl
