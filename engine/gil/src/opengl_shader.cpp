/*
 * Wraps GL shader and program objects in heap structs that are created, filled and destroyed
 * through C functions. The expected order is to create a shader, compile its source, attach it to
 * a program, and link. Attaching stores the shader pointer in the program, and destroying the
 * program destroys the attached shaders too, so after that step the caller must not destroy them
 * itself. The calls need a current GL context.
 */
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/gil/gil_opengl.h"
#include "error.h"

using gil::fail;
using gil::ok;

extern "C" {

// Type 1 makes a vertex shader and type 2 a fragment shader. The result is zeroed heap memory that
// gil_opengl_shader_destroy() releases, or null on failure.
gil_shader* gil_opengl_shader_create(int type)
{
    if (type != 1 && type != 2) {
        fail("unrecognized shader type in gil_opengl_shader_create()");
        return nullptr;
    }
    auto* s = static_cast<gil_shader*>(std::calloc(1, sizeof(gil_shader)));
    if (!s) {
        fail("error allocating memory in gil_opengl_shader_create()");
        return nullptr;
    }
    s->kind = GIL_KIND_SHADER;
    s->type = type;
    s->name = glCreateShader(type == 1 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!s->name) {
        std::free(s);
        fail("error creating shader in gil_opengl_shader_create()");
        return nullptr;
    }
    ok();
    return s;
}

// Compiles as well as sets the source, which must be null-terminated because no length is passed.
// A GL error comes back as its own code, while a source that does not compile goes through fail().
int gil_opengl_shader_string(gil_shader* shader, const char* source)
{
    if (!shader || !source)
        return fail("NULL object in gil_opengl_shader_string()");
    glGetError();
    glShaderSource(shader->name, 1, &source, nullptr);
    if (GLenum e = glGetError()) {
        fail("error setting shader code in gil_opengl_shader_string()");
        return int(e);
    }
    glCompileShader(shader->name);
    if (GLenum e = glGetError()) {
        fail("error compiling shader in gil_opengl_shader_string()");
        return int(e);
    }
    GLint logLength = 0;
    glGetShaderiv(shader->name, GL_INFO_LOG_LENGTH, &logLength);
    // The reported length counts the terminator, so 1 means an empty log. This runs before the
    // status check, so warnings from a successful compile are printed too.
    if (logLength > 1) {
        std::vector<char> log(size_t(logLength) + 1, 0);
        glGetShaderInfoLog(shader->name, logLength, nullptr, log.data());
        std::printf("shader compiler log: %s\n", log.data());
    }
    GLint status = 0;
    glGetShaderiv(shader->name, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
        return fail("shader failed to compile in gil_opengl_shader_string()");
    return ok();
}

void gil_opengl_shader_destroy(gil_shader* shader)
{
    if (!shader)
        return;
    glDeleteShader(shader->name);
    std::free(shader);
}

gil_program* gil_opengl_program_create(void)
{
    // Zeroed memory leaves vertex and fragment null, which lets a program with nothing attached be
    // destroyed.
    auto* p = static_cast<gil_program*>(std::calloc(1, sizeof(gil_program)));
    if (!p) {
        fail("NULL object in gil_opengl_program_create()");
        return nullptr;
    }
    p->kind = GIL_KIND_PROGRAM;
    p->name = glCreateProgram();
    ok();
    return p;
}

int gil_opengl_program_attach(gil_program* program, gil_shader* shader)
{
    if (!program || !shader)
        return fail("NULL object in gil_opengl_program_attach()");
    if (shader->type == 1)
        program->vertex = shader;
    else if (shader->type == 2)
        program->fragment = shader;
    else
        return 1;
    glAttachShader(program->name, shader->name);
    return ok();
}

int gil_opengl_program_link(gil_program* program)
{
    if (!program)
        return fail("NULL object in gil_opengl_program_link()");
    glLinkProgram(program->name);
    // A failed link raises no GL error; it shows only in this status.
    GLint status = 0;
    glGetProgramiv(program->name, GL_LINK_STATUS, &status);
    // The log is fetched but not printed: the status says what went wrong.
    GLint logLength = 0;
    glGetProgramiv(program->name, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
        std::vector<char> log(size_t(logLength) + 1, 0);
        glGetProgramInfoLog(program->name, logLength, nullptr, log.data());
    }
    if (status != GL_TRUE)
        return fail("opengl program failed to link in gil_opengl_program_link()");
    return ok();
}

void gil_opengl_program_destroy(gil_program* program)
{
    if (!program)
        return;
    // Deleting a program that is not in use detaches its shaders, so the shader deletions that
    // follow take effect at once.
    if (program->name)
        glDeleteProgram(program->name);
    gil_opengl_shader_destroy(program->vertex);
    gil_opengl_shader_destroy(program->fragment);
    std::free(program);
}

} // extern "C"
