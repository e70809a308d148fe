#pragma once
// The few OpenGL 3 calls of the GUI itself (clear, viewport, textures), fetched through GLFW from
// the current context. ImGui's OpenGL 3 back end loads its own.
#include <cstdint>

namespace hv::didod_gui::gl {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLbitfield = unsigned int;

constexpr GLenum TEXTURE_2D = 0x0DE1;
constexpr GLenum TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum LINEAR = 0x2601;
constexpr GLenum UNPACK_ROW_LENGTH = 0x0CF2;
constexpr GLenum RGBA = 0x1908;
constexpr GLenum UNSIGNED_BYTE = 0x1401;
constexpr GLbitfield COLOR_BUFFER_BIT = 0x00004000;
constexpr GLenum TEXTURE_BINDING_2D = 0x8069;

struct Functions {
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*Clear)(GLbitfield) = nullptr;
    void (*GenTextures)(GLsizei, GLuint*) = nullptr;
    void (*DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*BindTexture)(GLenum, GLuint) = nullptr;
    void (*TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void (*PixelStorei)(GLenum, GLint) = nullptr;
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*GetIntegerv)(GLenum, GLint*) = nullptr;
    void (*Finish)() = nullptr;
    unsigned char (*IsTexture)(GLuint) = nullptr;
};

// The table of the current context; every entry null before load() succeeded.
const Functions& functions();
// Fetches every entry through lookup (glfwGetProcAddress); false when one is missing, the
// table then left empty.
bool load(void* (*lookup)(const char* name));
void unload();

} // namespace hv::didod_gui::gl
