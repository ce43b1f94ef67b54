#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>

#include "error.h"
#include "pipeline_impl.h"

using gil::fail;

namespace {

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool drawable(const gil_composite_layer* layers, int count)
{
    if (count > 0 && !layers)
        return false;
    for (int i = 0; i < count; ++i)
        if (!layers[i].image || !layers[i].image->texture)
            return false;
    return true;
}

} // namespace

void GilPipelineImpl::bindOverlayQuad(const gil_image* target)
{
    gil_filter* o = m_overlayFilter;
    glUseProgram(o->program->name);
    if (o->matrix_rotation_location >= 0)
        glUniformMatrix4fv(o->matrix_rotation_location, 1, GL_FALSE, kIdentityMatrix);
    if (o->matrix_scale_location >= 0)
        glUniformMatrix4fv(o->matrix_scale_location, 1, GL_FALSE, kIdentityMatrix);
    bindPassAttributes(o, true, target->width, target->height);
    glUseProgram(0);
}

void GilPipelineImpl::drawLayer(const gil_composite_layer& layer)
{
    float rotation[16], scale[16];
    std::copy(kIdentityMatrix, kIdentityMatrix + 16, rotation);
    std::copy(kIdentityMatrix, kIdentityMatrix + 16, scale);
    const int quarter = int(layer.rotation);
    if (quarter == 90 || quarter == 270) {
        const float s = quarter == 90 ? 1.0f : -1.0f; // 90 turns clockwise, 270 counter-clockwise
        rotation[0] = 0;
        rotation[1] = -s;
        rotation[4] = s;
        rotation[5] = 0;
        scale[0] = layer.scale_x;
        scale[5] = layer.scale_y;
    } else if (quarter == 180) {
        rotation[0] = -1;
        rotation[5] = -1;
    }
    gil_filter* o = m_overlayFilter;
    if (o->matrix_rotation_location >= 0)
        glUniformMatrix4fv(o->matrix_rotation_location, 1, GL_FALSE, rotation);
    if (o->matrix_scale_location >= 0)
        glUniformMatrix4fv(o->matrix_scale_location, 1, GL_FALSE, scale);
    const GLenum target = layer.image->texture_target ? layer.image->texture_target : GL_TEXTURE_2D;
    glBindTexture(target, layer.image->texture);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

int GilPipelineImpl::compositeRender(const gil_composite_layer* layers, int count, const gil_composite_layer* second,
                                     int secondCount, gil_image** targets, const void* flag)
{
    if (m_statistics)
        gil_timer_sample(m_timer, GIL_TIMER_RESET | GIL_TIMER_START);
    if (!m_gpu || !m_context || !makeCurrent()) {
        contextClear();
        return 1;
    }
    gil_image* target = targets ? targets[0] : nullptr;
    const bool useSecond = secondCount > 0 && flag;
    // Every layer is checked before anything is drawn: a half-drawn frame
    // would look like a finished one.
    if (!target || !target->texture || target->width <= 0 || target->height <= 0 || !drawable(layers, count) ||
        (useSecond && !drawable(second, secondCount))) {
        contextClear();
        return fail("layer or target without texture in GilPipelineImpl::compositeRender");
    }
    if (target->texture_target == 0)
        target->texture_target = GL_TEXTURE_2D;
    // The program is made for one texture target and channel order.
    if (!m_overlayFilter || m_overlayTarget != target->texture_target || m_overlayOrder != target->channel_order) {
        if (int r = buildOverlayProgram(target)) {
            contextClear();
            return r;
        }
    }
    bool changed = false;
    if (!getQuad(target->width, target->height, &changed)) {
        contextClear();
        return 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_quad->framebuffer);
    glViewport(0, 0, target->width, target->height);
    glBindVertexArray(m_quad->vertex_array);
    gil_intrinsics in;
    if (int r = gil_image_get_intrinsics(target, &in)) {
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        contextClear();
        return r;
    }
    if (m_overlayFilter->gl_bound == 0 || changed)
        bindOverlayQuad(target);
    // The size uniforms follow the target: several targets may share a size
    // (and so the quad) but the program keeps the last one's.
    glUseProgram(m_overlayFilter->program->name);
    if (m_overlayFilter->inv_width_location >= 0)
        glUniform1f(m_overlayFilter->inv_width_location, 1.0f / float(target->width));
    if (m_overlayFilter->inv_height_location >= 0)
        glUniform1f(m_overlayFilter->inv_height_location, 1.0f / float(target->height));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target->texture_target, target->texture, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const gil_filter* o = m_overlayFilter;
    if (o->vertex_position_location >= 0)
        glEnableVertexAttribArray(GLuint(o->vertex_position_location));
    if (o->vertex_texcoord_location >= 0)
        glEnableVertexAttribArray(GLuint(o->vertex_texcoord_location));
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < count; ++i)
        drawLayer(layers[i]);
    if (useSecond)
        for (int i = 0; i < secondCount; ++i)
            drawLayer(second[i]);
    glDisable(GL_BLEND);
    glUseProgram(0);
    if (o->vertex_position_location >= 0)
        glDisableVertexAttribArray(GLuint(o->vertex_position_location));
    if (o->vertex_texcoord_location >= 0)
        glDisableVertexAttribArray(GLuint(o->vertex_texcoord_location));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish(); // while the context is still current
    contextClear();
    if (m_statistics)
        std::printf("gil-GPU pipeline=%s renderer=%.1fms\n", m_name.c_str(),
                    gil_timer_sample(m_timer, GIL_TIMER_READ) * 1000.0);
    return 0;
}
