#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>

#include "error.h"
#include "gl_pixels.h"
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

namespace {

// a = a * b for column-major 4 x 4 matrices.
void multiplyInto(float* a, const float* b)
{
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float v = 0;
            for (int k = 0; k < 4; ++k)
                v += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = v;
        }
    std::copy(r, r + 16, a);
}

} // namespace

void GilPipelineImpl::drawLayer(const gil_composite_layer& layer, const gil_image* target)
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
    // Placed layers are the compositor's node images: stretched over the
    // whole frame and blended by their alpha alone, they would lose the
    // position and opacity that the CPU row blend gives them.
    const bool placed = (layer.placement & GIL_LAYER_PLACED) != 0;
    if (placed) {
        // The full-frame quad, turned and scaled, is mapped onto the layer's
        // own rectangle: the vertex program computes place * rotation * scale.
        const float w = float(layer.image->width), h = float(layer.image->height);
        const float tw = float(target->width), th = float(target->height);
        float place[16];
        std::copy(kIdentityMatrix, kIdentityMatrix + 16, place);
        place[0] = w / tw;
        place[5] = h / th;
        place[12] = float((2.0 * layer.x + w) / tw - 1.0);
        place[13] = float((2.0 * layer.y + h) / th - 1.0);
        multiplyInto(place, rotation);
        std::copy(place, place + 16, rotation);
    }
    gil_filter* o = m_overlayFilter;
    if (o->matrix_rotation_location >= 0)
        glUniformMatrix4fv(o->matrix_rotation_location, 1, GL_FALSE, rotation);
    if (o->matrix_scale_location >= 0)
        glUniformMatrix4fv(o->matrix_scale_location, 1, GL_FALSE, scale);
    const GLenum texTarget = gil::textureTargetOf(layer.image);
    glBindTexture(texTarget, layer.image->texture);
    glTexParameteri(texTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(texTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!placed) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    // An unscaled placed layer lies texel on pixel: nearest sampling keeps
    // its bytes exactly where rounding in the placement would mix neighbours.
    const bool unscaled = quarter != 90 && quarter != 270;
    GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    if (unscaled) {
        glGetTexParameteriv(texTarget, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(texTarget, GL_TEXTURE_MAG_FILTER, &magFilter);
        glTexParameteri(texTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(texTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    drawPlacedLayer(layer, target, !unscaled || quarter == 180);
    if (unscaled) {
        glTexParameteri(texTarget, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(texTarget, GL_TEXTURE_MAG_FILTER, magFilter);
    }
}

void GilPipelineImpl::setLayerWeight(int mode, float weight)
{
    if (m_overlayModeLocation >= 0)
        glUniform1i(m_overlayModeLocation, mode);
    if (m_overlayWeightLocation >= 0)
        glUniform1f(m_overlayWeightLocation, weight);
}

// The CPU row blend works whole groups of four pixels of each row's span in
// 8.8 fixed point and the rest in doubles: the layer is drawn once per
// column range with the matching weights, so both agree within rounding.
void GilPipelineImpl::drawPlacedLayer(const gil_composite_layer& layer, const gil_image* target, bool turned)
{
    const double opacity = std::min(1.0, std::max(0.0, layer.opacity));
    if (opacity < 1e-9)
        return;
    const int x = int(layer.x), width = layer.image->width;
    const int start = std::max(x, 0), skipped = std::max(-x, 0);
    const int count = std::min(width - skipped, target->width - start);
    if (count <= 0)
        return;
    // A turned layer covers other columns: all of it counts as grouped.
    const int grouped = turned ? count : count / 4 * 4;
    const bool sourceAlpha = (layer.placement & GIL_LAYER_SOURCE_ALPHA) != 0;
    const int p = int(opacity * 255), q = int((1.0 - opacity) * 255);
    auto columns = [&](int from, int to, auto&& draw) {
        if (to <= from)
            return;
        if (!turned) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(from, 0, to - from, target->height);
        }
        draw();
        glDisable(GL_SCISSOR_TEST);
    };
    auto drawQuad = [] { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); };
    if (!sourceAlpha) {
        // Every channel, alpha included: src * wS + dst * wD.
        glBlendFunc(GL_ONE, GL_CONSTANT_ALPHA);
        if (opacity > 1.0 - 1e-9) {
            setLayerWeight(4, 1.0f);
            glBlendColor(0, 0, 0, 0);
            drawQuad();
        } else {
            columns(start, start + grouped, [&] {
                setLayerWeight(4, float(p) / 256.0f);
                glBlendColor(0, 0, 0, float(q) / 256.0f);
                drawQuad();
            });
            columns(start + grouped, start + count, [&] {
                setLayerWeight(4, float(opacity));
                glBlendColor(0, 0, 0, float(1.0 - opacity));
                drawQuad();
            });
        }
        setLayerWeight(0, 1.0f);
        return;
    }
    // Colour weighed by source alpha times opacity; then the alpha channel
    // alone takes the larger of the two alphas.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    columns(start, start + grouped, [&] {
        setLayerWeight(1, float(p));
        drawQuad();
    });
    columns(start + grouped, start + count, [&] {
        setLayerWeight(2, float(opacity));
        drawQuad();
    });
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    setLayerWeight(3, 1.0f);
    glBlendEquation(GL_MAX);
    drawQuad();
    glBlendEquation(GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    setLayerWeight(0, 1.0f);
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
    // The program is made for one texture target and channel order: a later
    // target of another kind or order is drawn with a program made for it,
    // not with the first target's sampler and swizzle.
    if (!m_overlayFilter || m_overlayTarget != gil::textureTargetOf(target) ||
        m_overlayOrder != target->channel_order) {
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
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, gil::textureTargetOf(target), target->texture, 0);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const gil_filter* o = m_overlayFilter;
    if (o->vertex_position_location >= 0)
        glEnableVertexAttribArray(GLuint(o->vertex_position_location));
    if (o->vertex_texcoord_location >= 0)
        glEnableVertexAttribArray(GLuint(o->vertex_texcoord_location));
    glActiveTexture(GL_TEXTURE0);
    setLayerWeight(0, 1.0f);
    for (int i = 0; i < count; ++i)
        drawLayer(layers[i], target);
    if (useSecond)
        for (int i = 0; i < secondCount; ++i)
            drawLayer(second[i], target);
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
