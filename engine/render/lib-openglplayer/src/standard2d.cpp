#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "sdk-core/gcore/logger.h"

using openglplayer::Image;

namespace {

const char* const kVertexSource =
    "#version 300 es\n"
    "layout(location = 0) in vec4 a_position;\n"
    "layout(location = 1) in vec2 a_texCoord;\n"
    "out vec2 v_texCoord;\n"
    "void main() {\n"
    "    gl_Position = a_position;\n"
    "    v_texCoord = a_texCoord;\n"
    "}\n";

// Texels hold the bytes as stored. Blue-first pictures exchange red and blue;
// red-first ones (which the platform's GL takes only as RGBA) keep them.
const char* const kFragmentSource =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec2 v_texCoord;\n"
    "layout(location = 0) out vec4 outColor;\n"
    "uniform sampler2D s_texture;\n"
    "uniform int u_swapRedBlue;\n"
    "void main() {\n"
    "    vec4 texel = texture(s_texture, v_texCoord);\n"
    "    outColor = u_swapRedBlue != 0 ? vec4(texel.b, texel.g, texel.r, 1.0) : vec4(texel.rgb, 1.0);\n"
    "}\n";

// Prints a shader's info log under the heading when it has one; a program's
// heading is printed with whatever log it has.
void printInfoLog(GLuint object, bool program, const char* heading) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) {
        if (program) std::printf("%s\n\n", heading);
        return;
    }
    char* log = static_cast<char*>(std::malloc(size_t(length)));
    if (!log) return;
    if (program)
        glGetProgramInfoLog(object, length, nullptr, log);
    else
        glGetShaderInfoLog(object, length, nullptr, log);
    std::printf("%s\n%s\n", heading, log);
    std::free(log);
}

GLuint compileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        printInfoLog(shader, false, "Error compiling shader:");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkProgram() {
    GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexSource);
    if (!vertex) return 0;
    GLuint fragment = compileShader(GL_FRAGMENT_SHADER, kFragmentSource);
    if (!fragment) {
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    if (!program) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // The shaders go on either outcome; kept after a failed link they would
    // only leak.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!linked) {
        printInfoLog(program, true, "Error linking program:");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

OpenGLPlayerStandard2D::OpenGLPlayerStandard2D(const OpenGLPlayerCreateInfo* info)
    : OpenGLPlayer(info, makeConfigStandard2D()) {}

OpenGLPlayerStandard2D::~OpenGLPlayerStandard2D() {
    if (m_surface.makeCurrent()) {
        deleteGLObjects();
        releaseContext();
    }
    std::free(m_narrowed);
}

void OpenGLPlayerStandard2D::createGLObjects() {
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_positionBuffer);
    glGenBuffers(1, &m_texCoordBuffer);
    glGenBuffers(1, &m_indexBuffer);
    m_program = linkProgram();
    if (m_program) {
        m_samplerLocation = glGetUniformLocation(m_program, "s_texture");
        m_swapLocation = glGetUniformLocation(m_program, "u_swapRedBlue");
    }
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    m_canCopy = extensions && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888");
    m_glObjectsCreated = true;
}

void OpenGLPlayerStandard2D::deleteGLObjects() {
    if (m_copyFramebuffer) glDeleteFramebuffers(1, &m_copyFramebuffer);
    if (m_texture || m_copyTexture) glBindTexture(GL_TEXTURE_2D, 0);
    if (m_texture) glDeleteTextures(1, &m_texture);
    if (m_copyTexture) glDeleteTextures(1, &m_copyTexture);
    m_copyFramebuffer = m_copyTexture = m_copyWidth = m_copyHeight = 0;
    if (m_indexBuffer || m_texCoordBuffer || m_positionBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (m_indexBuffer) glDeleteBuffers(1, &m_indexBuffer);
    if (m_texCoordBuffer) glDeleteBuffers(1, &m_texCoordBuffer);
    if (m_positionBuffer) glDeleteBuffers(1, &m_positionBuffer);
    if (m_program) {
        glUseProgram(0);
        glDeleteProgram(m_program);
    }
    if (m_vertexArray) {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &m_vertexArray);
    }
    m_texture = m_indexBuffer = m_texCoordBuffer = m_positionBuffer = m_program = m_vertexArray = 0;
    m_samplerLocation = m_swapLocation = -1;
    m_glObjectsCreated = false;
}

// The 2D objects belong to the view's context, which the visualizer is giving
// up; names kept past it would be stale in the next one.
void OpenGLPlayerStandard2D::releaseGLResources() {
    if (m_surface.makeCurrent()) {
        deleteGLObjects();
        releaseContext();
    }
    OpenGLPlayer::releaseGLResources();
}

bool OpenGLPlayerStandard2D::selectTexture(const Image& image, bool exact, bool* swapRedBlue) {
    uint32_t type = 0, width = 0, height = 0, depth = 0;
    image.getType(&type);
    if (image.textureName()) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, image.textureName());
        *swapRedBlue = type != 3;
        return true;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glActiveTexture(GL_TEXTURE0);
    if (!m_texture) {
        glGenTextures(1, &m_texture);
        checkGLError("texture generation failure!");
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    void* pixels = nullptr;
    image.getWidth(&width);
    image.getHeight(&height);
    image.getBitDepth(&depth);
    image.getPixels(&pixels, nullptr);
    // Only red-first and blue-first pictures of three or four samples a pixel
    // can be shown; reading four from a three-sample picture would run past it.
    const uint32_t samples = image.samplesPerPixel();
    if ((type != 3 && type != 6) || (samples != 3 && samples != 4)) {
        KX_LOG_ERROR("visualizer unsupported colorspace!\n");
        return false;
    }
    const GLenum format = samples == 4 ? GL_RGBA : GL_RGB;
    const void* upload = pixels;
    if (depth != 8) {
        // Deeper samples are 16-bit words: their high eight bits are shown.
        // Uploaded as they are, each word's two bytes would be taken as two
        // 8-bit samples and scramble the picture.
        const size_t count = size_t(width) * height * samples;
        if (m_narrowedBytes < count) {
            auto* grown = static_cast<uint8_t*>(std::realloc(m_narrowed, count));
            if (!grown) return false;
            m_narrowed = grown;
            m_narrowedBytes = count;
        }
        const auto* words = static_cast<const uint16_t*>(pixels);
        const unsigned shift = depth - 8;
        for (size_t i = 0; i < count; ++i) m_narrowed[i] = uint8_t(std::min<unsigned>(words[i] >> shift, 255));
        upload = m_narrowed;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(width), GLsizei(height), 0, format, GL_UNSIGNED_BYTE,
                 upload);
    const GLint filter = exact ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamped: the default repeat would blend the opposite edge into the
    // outermost pixels under linear filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    checkGLError("texture upload failure!");
    *swapRedBlue = type == 6;
    return true;
}

bool OpenGLPlayerStandard2D::showFrame(const Image* left, const Image*) {
    if (!beginFrame()) return false;
    int viewWidth = 0, viewHeight = 0;
    uint32_t width = 0, height = 0, type = 0, depth = 0;
    if (!m_surface.getSize(&viewWidth, &viewHeight) || !left || !left->getWidth(&width) ||
        !left->getHeight(&height) || !left->getType(&type) || !left->getBitDepth(&depth)) {
        releaseContext();
        return false;
    }
    const uint32_t maxSize = uint32_t(std::max(m_maxTextureSize, 0));
    if (maxSize < width || maxSize < height) warnSize(width > maxSize ? width : height);
    if (!m_glObjectsCreated) createGLObjects();
    glBindVertexArray(m_vertexArray);
    m_surface.view()->beforeDraw();
    glDisable(GL_CULL_FACE);

    // Fit the picture, as its pixel aspect shows it, into the view.
    const float shownWidth = float(uint32_t(width * m_aspectX + 0.5));
    const float shownHeight = float(uint32_t(height * m_aspectY + 0.5));
    const float scale = std::min(float(viewWidth) / shownWidth, float(viewHeight) / shownHeight);
    const float sx = scale * shownWidth / float(viewWidth);
    const float sy = scale * shownHeight / float(viewHeight);
    // One to one: drawn at its own size from a whole pixel of the view on.
    // Halved: every view pixel is the mean of two by two of the picture's,
    // as the linear filter samples them at exactly half the size.
    const bool square = shownWidth == float(width) && shownHeight == float(height);
    const bool exact = scale == 1.0f && square && (uint32_t(viewWidth) - width) % 2 == 0 &&
                       (uint32_t(viewHeight) - height) % 2 == 0;
    const bool halved = scale == 0.5f && square && width % 2 == 0 && height % 2 == 0 &&
                        (uint32_t(viewWidth) - width / 2) % 2 == 0 && (uint32_t(viewHeight) - height / 2) % 2 == 0;
    const uint32_t shownW = halved ? width / 2 : width, shownH = halved ? height / 2 : height;
    if ((exact || halved) && copyPicture(*left, halved, (viewWidth - int(shownW)) / 2,
                                         (viewHeight - int(shownH)) / 2, viewWidth, viewHeight)) {
        glBindVertexArray(0);
        m_surface.view()->afterDraw();
        return endFrame();
    }
    const float positions[12] = {-sx, sy, 0, -sx, -sy, 0, sx, -sy, 0, sx, sy, 0};
    const float topDown[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const float bottomUp[8] = {0, 1, 0, 0, 1, 0, 1, 1};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m_texCoordBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof topDown, left->isBottomUp() ? bottomUp : topDown, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_DYNAMIC_DRAW);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    checkGLError("could not clear viewport!");
    if (m_program && glIsProgram(m_program)) {
        glUseProgram(m_program);
        checkGLError("could not enable programs!");
        glEnableVertexAttribArray(0);
        checkGLError("could not setup attribute arrays!");
        glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        checkGLError("could not setup attribute arrays!");
        glEnableVertexAttribArray(1);
        checkGLError("could not setup attribute arrays!");
        glBindBuffer(GL_ARRAY_BUFFER, m_texCoordBuffer);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        checkGLError("could not setup attribute arrays!");
        bool swapRedBlue = true;
        // An unsupported picture is not uploaded: the texture keeps what it had.
        selectTexture(*left, exact, &swapRedBlue);
        glUniform1i(m_samplerLocation, 0);
        glUniform1i(m_swapLocation, swapRedBlue ? 1 : 0);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        checkGLError("Error drawing vertex elements!");
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
    }
    glBindVertexArray(0);
    m_surface.view()->afterDraw();
    return endFrame();
}

namespace {

// Whether every pixel of the 4-byte pixels has the opaque value in its last byte.
bool allOpaque(const uint8_t* pixels, size_t count) {
    uint32_t all = 0xFF;
    for (size_t i = 0; i < count; ++i) all &= pixels[i * 4 + 3];
    return all == 0xFF;
}

// Each 4-byte pixel of out (width x height) the rounded mean of the two by two
// of in (twice the size) it covers, sample by sample.
void halvePixels(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out) {
    const size_t inRow = size_t(width) * 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* a = in + size_t(y) * 2 * inRow;
        const uint8_t* b = a + inRow;
        uint8_t* o = out + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, a += 8, b += 8, o += 4) {
            uint32_t p[4];
            std::memcpy(&p[0], a, 4);
            std::memcpy(&p[1], a + 4, 4);
            std::memcpy(&p[2], b, 4);
            std::memcpy(&p[3], b + 4, 4);
            // Samples 0 and 2, and 1 and 3, summed in 16-bit lanes.
            const uint32_t even = (p[0] & 0x00FF00FFu) + (p[1] & 0x00FF00FFu) + (p[2] & 0x00FF00FFu) +
                                  (p[3] & 0x00FF00FFu) + 0x00020002u;
            const uint32_t odd = ((p[0] >> 8) & 0x00FF00FFu) + ((p[1] >> 8) & 0x00FF00FFu) +
                                 ((p[2] >> 8) & 0x00FF00FFu) + ((p[3] >> 8) & 0x00FF00FFu) + 0x00020002u;
            const uint32_t mean = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
            std::memcpy(o, &mean, 4);
        }
    }
}

}  // namespace

bool OpenGLPlayerStandard2D::copyPicture(const Image& image, bool halved, int x, int y, int viewWidth,
                                         int viewHeight) {
    uint32_t type = 0, width = 0, height = 0, depth = 0;
    void* pixels = nullptr;
    if (!m_canCopy || !image.pixelsCurrent() || !image.getType(&type) || type != 6 || image.samplesPerPixel() != 4 ||
        !image.getBitDepth(&depth) || depth != 8 || !image.getWidth(&width) || !image.getHeight(&height) ||
        !image.getPixels(&pixels, nullptr) || !pixels)
        return false;
    if (halved) {
        width /= 2;
        height /= 2;
        m_halved.resize(size_t(width) * height * 4);
        halvePixels(static_cast<const uint8_t*>(pixels), width, height, m_halved.data());
        pixels = m_halved.data();
    }
    // The drawn picture is opaque whatever its alpha; the copy keeps the alpha,
    // which only a view without alpha ignores.
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    if (alphaBits > 0 && !allOpaque(static_cast<const uint8_t*>(pixels), size_t(width) * height)) return false;

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glActiveTexture(GL_TEXTURE0);
    if (!m_copyTexture) glGenTextures(1, &m_copyTexture);
    glBindTexture(GL_TEXTURE_2D, m_copyTexture);
    if (width != m_copyWidth || height != m_copyHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, GLsizei(width), GLsizei(height), 0, GL_BGRA_EXT,
                     GL_UNSIGNED_BYTE, pixels);
        m_copyWidth = width;
        m_copyHeight = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                        pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    if (!m_copyFramebuffer) glGenFramebuffers(1, &m_copyFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_copyFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_copyTexture, 0);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The bars only where the picture leaves some of the view.
        if (x > 0 || y > 0 || int(width) < viewWidth || int(height) < viewHeight) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Stored rows run top-down unless the picture is bottom-up; the view's
        // rows run bottom-up.
        const GLint top = y + GLint(height), bottom = y;
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), x, image.isBottomUp() ? bottom : top, x + GLint(width),
                          image.isBottomUp() ? top : bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    const GLenum error = glGetError();
    if (complete && error == GL_NO_ERROR) return true;
    // Drawn from now on.
    KX_LOG_WARNING("OpenGL player: copying the picture failed (0x%x); drawing it instead\n", unsigned(error));
    m_canCopy = false;
    return false;
}

bool OpenGLPlayerStandard2D::checkStackedStereoFrame(const Image* image) {
    if (!beginFrame()) return false;
    Image leftEye, rightEye;
    Eyes eyes;
    if (!checkStacked(image, true, &leftEye, &rightEye, &eyes)) return false;
    releaseContext();
    return true;
}
