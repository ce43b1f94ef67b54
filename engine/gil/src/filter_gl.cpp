#include <GLES3/gl3.h>

#include <cstdio>

#include "engine/gil/gil_opengl.h"
#include "filter_internal.h"

namespace gil {

int glslLocation(unsigned program, const char* format, int index)
{
    char name[64];
    std::snprintf(name, sizeof(name), format, index);
    return glGetUniformLocation(program, name);
}

void glslSampler(unsigned program, const char* format, int index, int unit)
{
    int location = glslLocation(program, format, index);
    if (location >= 0)
        glUniform1i(location, unit);
}

} // namespace gil

namespace gil {

int bindFilterTexture(void* object, unsigned unit, unsigned target)
{
    // The pass input is bound on unit 0 already: textures made or filled
    // here must not disturb it.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    uint32_t name = *(static_cast<const uint32_t*>(object) + 1); // every record keeps its texture second
    int result = 0;
    if (!name) {
        result = gil_opengl_texture_create(object);
        if (result == 0)
            result = gil_opengl_copy_cpu_to_gpu(object, object);
        name = *(static_cast<const uint32_t*>(object) + 1);
    }
    glBindTexture(target, result == 0 ? name : 0);
    glActiveTexture(GL_TEXTURE0);
    return result;
}

} // namespace gil
