/*
 * Runs a chain of filters from an input image to an output, either as rows on worker threads or as
 * OpenGL ES draws into textures. Two intermediate images take turns as target, so a filter reads
 * what the one before it wrote, unless a blit turns to a stored image. The CPU path lets its last
 * filter write into the output itself, while the GPU path reads back or copies its last texture.
 * Stored and bound images live for one render. The GPU helpers rely on the framebuffer, vertex
 * array and program that their caller has bound, so their order matters.
 */
#include <GLES3/gl3.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "gl_pixels.h"
#include "pipeline_impl.h"
#include "conversion.h"
#include "filter_internal.h"
#include "plane_layout.h"
#include "sdk-core/gcore/gcore.h"

using gil::fail;
using gil::ok;

namespace {

// Loaded by drawQuad into a program's rotation and scale matrices, so that a pass covers the frame
// unturned and unscaled.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Creates the image and then its pixel memory; if the second step fails, the first is undone and
// null comes back. The caller owns the result.
gil_image* newCpuImage(const gil_intrinsics* desc)
{
    gil_image* img = gil_image_create_empty(desc);
    if (img && gil_image_alloc(img) != 0) {
        gil_image_destroy(img);
        img = nullptr;
    }
    return img;
}

// The input's pixels into the output for a chain that starts in place: whole
// buffers for equal layouts, else row by row where the pixels are alike. A
// whole-buffer copy into an output of another rowstride or a smaller buffer
// would shear the picture or write past the output.
void copyRows(const gil_image* input, gil_image* output)
{
    if (input->size <= output->size && input->rowstride == output->rowstride && input->planar == output->planar) {
        gil_image_copy_pixels(input, output);
        return;
    }
    // Layouts that differ in pixel stride, planar images and outputs smaller than the input are
    // left uncopied, without an error.
    if (input->planar || output->planar || !input->pixels || !output->pixels ||
        input->pixelstride != output->pixelstride || output->width < input->width || output->height < input->height)
        return;
    // Only the pixels of a row are copied, not its padding: 640 pixels of 3 bytes give 1920 bytes,
    // even where the rows lie 2048 bytes apart.
    const size_t bytes = size_t(input->width) * size_t(input->pixelstride);
    for (int r = 0; r < input->height; ++r)
        std::memcpy(static_cast<uint8_t*>(output->pixels) + size_t(r) * output->rowstride,
                    static_cast<const uint8_t*>(input->pixels) + size_t(r) * input->rowstride, bytes);
}

// One started thread is enough, since the workers take rows until none is left. A null pool counts
// as having none.
bool hasLiveWorker(const gil_workerpool* pool)
{
    for (int i = 0; pool && i < pool->count; ++i)
        if (pool->threads[i])
            return true;
    return false;
}

// Where r, g, b, a sit in a four-channel RGB layout that is a plain
// reordering of RGBA; false for any other layout.
bool reorderingPositions(const gil_intrinsics* fmt, int positions[4])
{
    if (!fmt || fmt->colormodel != GIL_MODEL_RGB || fmt->channels != 4 || fmt->planar)
        return false;
    gil_channel_layout(fmt->channel_order, &positions[0], &positions[1], &positions[2], &positions[3], nullptr);
    // Each position must lie in 0 to 3 and occur once. With blue first, {2, 1, 0, 3} passes; a
    // layout that puts two channels at the same place is refused.
    bool seen[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (positions[k] < 0 || positions[k] > 3 || seen[positions[k]])
            return false;
        seen[positions[k]] = true;
    }
    return true;
}

// True for interleaved RGB with four samples of the given size and no gap between pixels: a pixel
// stride of 4 for one-byte samples, 8 for two-byte ones.
bool plainFourChannels(const gil_image* img, int bytes)
{
    return img && !img->planar && img->channels == 4 && img->colormodel == GIL_MODEL_RGB &&
           gil::formatSampleBytes(img) == bytes && img->pixelstride == 4 * bytes;
}

// A chain that converts a reordered four-channel RGB layout to RGBA, runs
// filters that all take channel positions, and converts back to the same
// layout runs those filters on the layout itself: two whole-frame passes
// fewer, the same bytes. Filters not folded this time read plain RGBA.
bool foldReorderings(const std::vector<gil_filter*>& run, const gil_image* input, const gil_image* output,
                     std::vector<gil_filter*>* folded)
{
    folded->clear();
    // Three is the least that can fold: the two conversions and one filter between them.
    bool fold = run.size() >= 3 && input && output && run.front()->type == GIL_FILTER_INTERLEAVE_TO_RGBA &&
                run.back()->type == GIL_FILTER_INTERLEAVE_FROM_RGBA;
    int positions[4], back[4];
    if (fold) {
        const auto* from = static_cast<const gil::gil_conversion_state*>(run.front()->state);
        const auto* to = static_cast<const gil::gil_conversion_state*>(run.back()->state);
        // The input's sample size is demanded of the output too, because without the conversions
        // nothing would change the sample format on the way.
        const int bytes = gil::formatSampleBytes(input);
        // The order of the tests matters: memcmp reads both arrays, which are filled only once the
        // two position lookups have succeeded.
        fold = from && to && reorderingPositions(from->format, positions) && reorderingPositions(to->format, back) &&
               std::memcmp(positions, back, sizeof back) == 0 && plainFourChannels(input, bytes) &&
               plainFourChannels(output, bytes) && input->width == output->width &&
               input->height == output->height;
    }
    // One filter in the middle that cannot take channel positions stops the folding of the whole
    // chain.
    for (size_t i = 1; fold && i + 1 < run.size(); ++i)
        fold = gil::takesChannelPositions(run[i]->type);
    // Done on every render, folded or not. The filter records outlive the call, so without the
    // null a later unfolded render would read RGBA with the positions of an earlier layout.
    for (gil_filter* f : run)
        if (gil::takesChannelPositions(f->type))
            gil_filter_configure(f, "channel_positions", fold ? positions : nullptr);
    // Drops the first and last entry: a chain of four leaves the two filters between the
    // conversions.
    if (fold)
        folded->assign(run.begin() + 1, run.end() - 1);
    return fold;
}

} // namespace

// Starts from the output's description, so the intermediates share its frame size, and forces
// interleaved RGBA. The row stride is cleared because the output's own stride belongs to another
// pixel layout.
gil_intrinsics GilPipelineImpl::intermediateDescription(const gil_image* output) const
{
    gil_intrinsics d;
    gil_image_get_intrinsics(output, &d);
    d.channels = 4;
    d.channel_order = GIL_ORDER_RGBA;
    d.planar = 0;
    d.colormodel = GIL_MODEL_RGB;
    d.subsampling = 0;
    d.rowstride = 0;
    return d;
}

// Points the shared job at this filter and has its rows done before it returns, so the next filter
// can read finished pixels. Zero means that the pool and all rows succeeded.
int GilPipelineImpl::runCpuFilter(gil_filter* f)
{
    int height = 0, width = 0;
    gil_filter_get_size(f, &height, &width);
    // Made on first use and kept in the job for later filters. It must exist before the pool is
    // started, as the workers lock it.
    if (!m_job->mutex) {
        auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
        if (!m || gcore_mutex_init(m) != 0) {
            std::free(m);
            return 1;
        }
        m_job->mutex = m;
    }
    m_job->filter = f;
    m_job->row_count = height;
    m_job->next_row = 0;
    // The rows' own results are gathered in the job and become the filter's
    // result beside the pool's: a kernel that refused its rows then stops the
    // chain as a failed wait would, instead of passing for written rows.
    m_job->status = 0;
    int result = 0;
    if (hasLiveWorker(m_pool)) {
        result = gil_workerpool_run(m_pool);
        result |= gil_workerpool_wait(m_pool);
    } else {
        // No worker could start: the rows still get done, on this thread.
        while (m_job->next_row < m_job->row_count)
            gil_filter_run_next_row(m_job, nullptr);
    }
    return result | m_job->status;
}

// Renders the chain on the CPU and returns nonzero on failure. After an error no further filter is
// run, but the loop still reaches its end, so the intermediates and stored images are released in
// one place.
int GilPipelineImpl::renderCpu(gil_image* input, gil_image* output)
{
    bool someDisabled = false;
    for (gil_filter* f : m_cpuFilters)
        if (f->enable != 1)
            someDisabled = true;
    const std::vector<gil_filter*>& listed = someDisabled ? m_cpuRunList : m_cpuFilters;
    std::vector<gil_filter*> folded;
    const std::vector<gil_filter*>& run = foldReorderings(listed, input, output, &folded) ? folded : listed;
    if (m_statistics)
        gil_timer_sample(m_timer, GIL_TIMER_RESET | GIL_TIMER_START);
    gil_intrinsics desc = intermediateDescription(output);
    // The intermediates serve only between two filters (a single filter writes
    // straight into the output). Without them no filter could run, so the
    // render ends with the allocation failure instead of going on into every
    // filter's refused output.
    gil_image* a = nullptr;
    gil_image* b = nullptr;
    // With a single filter both stay null, which is fine because its target is the output.
    if (run.size() >= 2) {
        a = newCpuImage(&desc);
        b = newCpuImage(&desc);
        if (!a || !b) {
            if (a)
                gil_image_destroy(a);
            if (b)
                gil_image_destroy(b);
            return fail("error allocating pixel buffers in gil_image_create()");
        }
    }
    gil_image* temp = nullptr;
    gil_image* current = input;
    // An in-place first filter expects the picture to be in the output already. An empty chain
    // counts as in place too, so the copy below is then the whole render.
    bool inPlace = run.empty() || run[0]->in_place == 1;
    if (input && input != output) {
        gil_image_buffersize(input);
        gil_image_buffersize(output);
        if (inPlace)
            copyRows(input, output);
    } else if (!inPlace && input && input == output) {
        // Input and output are the same image and the first filter is not in place: it reads from
        // a copy, or it could meet pixels it has already overwritten.
        gil_intrinsics in;
        gil_image_get_intrinsics(input, &in);
        temp = newCpuImage(&in);
        if (!temp) {
            if (a)
                gil_image_destroy(a);
            if (b)
                gil_image_destroy(b);
            return fail("error allocating pixel buffers in gil_image_create()");
        }
        gil_image_buffersize(input);
        gil_image_copy_pixels(input, temp);
        current = temp;
    }
    int error = 0;
    int passes = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        gil_filter* f = run[i];
        // The last filter writes into the output and the others alternate. Four filters write to
        // a, b, a and the output, so none reads the image it is writing.
        gil_image* target = i + 1 == run.size() ? output : (i % 2 == 0 ? a : b);
        // A blit takes its input from a stored image instead of the previous filter's result,
        // which is dropped from the chain here.
        if (f->type == GIL_FILTER_BLIT) {
            auto it = m_storedImages.find(f->src_image);
            if (it == m_storedImages.end()) {
                std::printf("error: blit cannot find stored image\n");
                error = 1;
            } else {
                current = it->second;
            }
        }
        // Slots are filled after a bind filter has run, so a bound image reaches the filters that
        // follow the bind, not the bind itself.
        if (m_boundImages.count(1))
            gil_filter_configure(f, "bg", m_boundImages[1]);
        if (m_boundImages.count(2))
            gil_filter_configure(f, "mask", m_boundImages[2]);
        if (gil_filter_configure(f, "input", current) || gil_filter_configure(f, "output", target))
            error = 1;
        if (!error) {
            error = runCpuFilter(f);
            ++passes;
        }
        if (f->type == GIL_FILTER_STORE) {
            // The target is reused two filters later, so a store needs a copy of its own, laid out
            // like the intermediates.
            gil_image* kept = newCpuImage(&desc);
            auto idx = filter_index.find(f);
            if (!kept) {
                std::printf("error: cannot allocate store image\n");
                error = 1;
            } else if (idx == filter_index.end()) {
                std::printf("error: store cannot find mapping\n");
                gil_image_destroy(kept);
                error = 1;
            } else {
                gil_image_buffersize(target);
                // Copied where the layouts agree: a store at the chain's end
                // sees the output, whose buffer may be larger than the kept one.
                if (target->size <= kept->size && target->rowstride == kept->rowstride)
                    gil_image_copy_pixels(target, kept);
                // Storing again under the same index replaces the earlier image, which has to be
                // freed before its pointer is overwritten.
                if (m_storedImages.count(idx->second))
                    gil_image_destroy(m_storedImages[idx->second]);
                m_storedImages[idx->second] = kept;
            }
        } else if (f->type == GIL_FILTER_BIND) {
            // Only the pointer is recorded; the image still belongs to m_storedImages.
            auto it = m_storedImages.find(f->src_image);
            if (it == m_storedImages.end())
                error = 1;
            else
                m_boundImages[f->src_index] = it->second;
        } else if (f->type == GIL_FILTER_COPY_STORED) {
            auto it = m_storedImages.find(f->src_image);
            if (it == m_storedImages.end() || !f->dst_img)
                error = 1;
            else
                error |= copyImage(it->second, f->dst_img);
        }
        // Store, bind and copy-stored filters write a target like any other, and the next filter
        // goes on from it.
        current = target;
    }
    for (gil_image* img : {a, b, temp})
        if (img)
            gil_image_destroy(img);
    if (m_statistics)
        std::printf("gil-CPU  pipeline=%s  renderer=%.1fms #passes=%d\n", m_name.c_str(),
                    gil_timer_sample(m_timer, GIL_TIMER_READ) * 1000.0, passes);
    // Comes after the last filter, because blit, bind and copy-stored look their images up during
    // the loop.
    releaseStoredImages();
    return error;
}

// Returns the quad for this frame size, rebuilding its GL objects when the size differs from the
// last one. On a rebuild the struct itself is reused and only the GL names are replaced.
gil_quad* GilPipelineImpl::getQuad(int width, int height, bool* changed)
{
    if (m_quad && m_quad->width == width && m_quad->height == height)
        return m_quad;
    *changed = true;
    if (m_quad) {
        glDeleteFramebuffers(1, &m_quad->framebuffer);
        glDeleteBuffers(1, &m_quad->position_buffer);
        glDeleteBuffers(1, &m_quad->texcoord_buffer);
        glDeleteVertexArrays(1, &m_quad->vertex_array);
    } else {
        m_quad = static_cast<gil_quad*>(std::calloc(1, sizeof(gil_quad)));
        if (!m_quad)
            return nullptr;
    }
    m_quad->width = width;
    m_quad->height = height;
    // Corners in triangle-strip order: top left, bottom left, top right, bottom right. The texture
    // coordinates below follow the same order and count in pixels: at 640 by 480 the top left
    // corner carries (0, 480) and the bottom right one (640, 0).
    const float positions[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
    const float w = float(width), h = float(height);
    const float coords[8] = {0, h, 0, 0, w, h, w, 0};
    glGenFramebuffers(1, &m_quad->framebuffer);
    glGenVertexArrays(1, &m_quad->vertex_array);
    glBindVertexArray(m_quad->vertex_array);
    glGenBuffers(1, &m_quad->position_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_quad->position_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
    glGenBuffers(1, &m_quad->texcoord_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_quad->texcoord_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(coords), coords, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return m_quad;
}

// Needs the pass's program in use and the quad's vertex array bound, since the uniforms go to the
// one and the attribute pointers to the other.
void GilPipelineImpl::bindPassAttributes(gil_filter* pass, bool quadChanged, int width, int height)
{
    // The vertex array keeps its pointers and the program its uniforms, so one setup lasts until
    // the quad is rebuilt with new buffers or another size.
    if (pass->gl_bound != 0 && !quadChanged)
        return;
    if (pass->vertex_position_location >= 0) {
        glBindBuffer(GL_ARRAY_BUFFER, m_quad->position_buffer);
        glVertexAttribPointer(GLuint(pass->vertex_position_location), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    if (pass->vertex_texcoord_location >= 0) {
        glBindBuffer(GL_ARRAY_BUFFER, m_quad->texcoord_buffer);
        glVertexAttribPointer(GLuint(pass->vertex_texcoord_location), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    pass->gl_bound = 1;
    if (pass->width_location != -1)
        glUniform1f(pass->width_location, float(width));
    if (pass->height_location != -1)
        glUniform1f(pass->height_location, float(height));
    if (pass->inv_width_location != -1)
        glUniform1f(pass->inv_width_location, 1.0f / float(width));
    if (pass->inv_height_location != -1)
        glUniform1f(pass->inv_height_location, 1.0f / float(height));
}

// Draws the four corners with the program the caller has made current. It leaves no program in use
// and the arrays disabled, so the next pass must select its program again before setting uniforms.
static void drawQuad(const gil_filter* pass)
{
    if (pass->matrix_rotation_location >= 0)
        glUniformMatrix4fv(pass->matrix_rotation_location, 1, GL_FALSE, kIdentity);
    if (pass->matrix_scale_location >= 0)
        glUniformMatrix4fv(pass->matrix_scale_location, 1, GL_FALSE, kIdentity);
    if (pass->vertex_position_location >= 0)
        glEnableVertexAttribArray(GLuint(pass->vertex_position_location));
    if (pass->vertex_texcoord_location >= 0)
        glEnableVertexAttribArray(GLuint(pass->vertex_texcoord_location));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glUseProgram(0);
    if (pass->vertex_position_location >= 0)
        glDisableVertexAttribArray(GLuint(pass->vertex_position_location));
    if (pass->vertex_texcoord_location >= 0)
        glDisableVertexAttribArray(GLuint(pass->vertex_texcoord_location));
}

// Draws the source texture over the destination. It attaches the destination to whatever
// framebuffer is bound, so the quad's must be bound already, and that attachment stays in place
// afterwards.
int GilPipelineImpl::copyTexture(gil_image* source, gil_image* destination, bool quadChanged)
{
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination->texture, 0);
    if (int r = buildCopyProgram())
        return r;
    glBindVertexArray(m_quad->vertex_array);
    glUseProgram(m_copyFilter->program->name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source->texture);
    if (m_copyFilter->gl_bound == 0 || quadChanged) {
        bindPassAttributes(m_copyFilter, true, source->width, source->height);
    }
    drawQuad(m_copyFilter);
    glBindVertexArray(0);
    return 0;
}

// Chooses the transfer by where the pixels are: an image with a texture name counts as a GPU
// image, one without as CPU memory.
int GilPipelineImpl::copyImage(gil_image* source, gil_image* destination)
{
    if (!destination->texture) {
        if (!source->texture) {
            gil_image_buffersize(source);
            return gil_image_copy_pixels(source, destination);
        }
        return gil_opengl_copy_gpu_to_cpu(source, destination);
    }
    if (!source->texture)
        return gil_opengl_copy_cpu_to_gpu(source, destination);
    return 0;
}

// An image with a texture holds GL objects and needs the GL release, the others the CPU one. The
// bound images point into the same set, so their map is emptied too instead of keeping dangling
// pointers.
void GilPipelineImpl::releaseStoredImages()
{
    for (auto& kv : m_storedImages) {
        if (kv.second->texture)
            gil_opengl_image_destroy(kv.second);
        else
            gil_image_destroy(kv.second);
    }
    m_storedImages.clear();
    m_boundImages.clear();
}

// Reads the framebuffer's colour attachment into the output's CPU memory:
// RGBA into a scratch buffer, then converted and packed on the CPU, so that
// any sample format and any padded row stride of the output is honoured.
int GilPipelineImpl::readBack(gil_image* target, gil_image* output)
{
    if (output->bits != 8 && output->bits != 16 && output->bits != 32)
        return 1;
    bool isFloat = gil::imageTextureIsFloat(target);
    int bytes = output->bits / 8;
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (output->planar) {
        int result = 0;
        // Plane k receives component k of the framebuffer, at the plane's own size, which may be
        // smaller than the frame.
        for (int k = 0; k < output->channels && k < 4; ++k) {
            gil::PlaneGeometry geo;
            // A plane without memory, or with rows shorter than the read,
            // would be written through or past.
            if (!gil::planeGeometry(output, k, &geo) || !output->planes[k] || geo.rowBytes < geo.width * bytes)
                return 1;
            result |= gil::readFramebuffer(geo.width, geo.height, isFloat, &k, 1, output->bits, output->planes[k],
                                           geo.rowBytes);
        }
        return result;
    }
    static const int kRgba[4] = {0, 1, 2, 3};
    // A one-channel output is taken from the alpha component, not from red.
    static const int kAlpha[1] = {3};
    const int* comps = kRgba;
    int count = 0;
    int texWidth = output->width;
    // A subsampled output is read in its texels whatever its channel count:
    // a 4:2:2 texel holds U Y V Y (three components would drop a sample), a
    // 4:1:1 texel three samples.
    if (output->subsampling == GIL_SUB_422) {
        // Two pixels share a texel: a row of 640 pixels is read as 320 texels of four samples,
        // 1280 bytes at 8 bits.
        texWidth /= 2;
        count = 4;
    } else if (output->subsampling == GIL_SUB_411) {
        texWidth /= 2;
        count = 3;
    } else if (output->subsampling != 0) {
        return 1;
    } else if (output->channels == 1) {
        comps = kAlpha;
        count = 1;
    } else if (output->channels == 3 || output->channels == 4) {
        count = output->channels;
    } else {
        return 1;
    }
    // Refuses an output whose rows are shorter than what would be written to them. The product is
    // formed in 64 bits so that a large width cannot overflow it.
    if (int64_t(texWidth) * count * bytes > output->rowstride)
        return 1;
    return gil::readFramebuffer(texWidth, output->height, isFloat, comps, count, output->bits, output->pixels,
                                output->rowstride);
}

// Renders the chain with the context already current. The input may be null, a texture, separate
// planes or CPU pixels, and the output may have CPU memory, a texture or both; each it has is
// served after the last pass.
int GilPipelineImpl::renderGpu(gil_image* input, gil_image* output)
{
    bool someDisabled = false;
    for (gil_filter* f : m_gpuFilters)
        if (f->enable != 1)
            someDisabled = true;
    // If a filter is disabled and no pass is listed, the empty list is taken: nothing is drawn and
    // the input itself becomes the result.
    const std::vector<gil_filter*>& run = (!m_gpuPasses.empty() || someDisabled) ? m_gpuPasses : m_gpuFilters;
    double t0 = 0, tUpload = 0, tShader = 0, tDownload = 0;
    if (m_statistics) {
        gil_timer_sample(m_timer, GIL_TIMER_RESET | GIL_TIMER_START);
        t0 = gil_timer_sample(m_timer, GIL_TIMER_READ);
    }
    gil_intrinsics outDesc;
    gil_image_get_intrinsics(output, &outDesc);
    gil_intrinsics desc = intermediateDescription(output);
    const int width = outDesc.width, height = outDesc.height;

    gil_image* uploaded = nullptr;
    gil_image* first = input;
    bool failed = false;
    // Only interleaved CPU pixels are uploaded here. An input with a texture is used as it is, and
    // a planar one is bound through its plane textures.
    if (input && !input->texture && !input->planar) {
        gil_intrinsics in;
        gil_image_get_intrinsics(input, &in);
        uploaded = gil_opengl_image_create(&in);
        if (!uploaded || gil_opengl_copy_cpu_to_gpu(input, uploaded) != 0)
            failed = true;
        first = uploaded;
    }
    if (m_statistics)
        tUpload = gil_timer_sample(m_timer, GIL_TIMER_READ) - t0;
    // Even the last pass draws into one of these textures, so one is needed for a single pass and
    // two from the second pass on.
    gil_image* t1 = failed ? nullptr : gil_opengl_image_create(&desc);
    gil_image* t2 = (!failed && run.size() >= 2) ? gil_opengl_image_create(&desc) : nullptr;
    if (failed || !t1 || (run.size() >= 2 && !t2)) {
        if (uploaded)
            gil_opengl_image_destroy(uploaded);
        if (t1)
            gil_opengl_image_destroy(t1);
        if (t2)
            gil_opengl_image_destroy(t2);
        return fail("textures NULL in GilPipelineImpl::renderGpu");
    }
    bool quadChanged = false;
    if (!getQuad(width, height, &quadChanged)) {
        if (uploaded)
            gil_opengl_image_destroy(uploaded);
        gil_opengl_image_destroy(t1);
        if (t2)
            gil_opengl_image_destroy(t2);
        return fail("textures NULL in GilPipelineImpl::renderGpu");
    }
    // The passes share this framebuffer and swap only its colour attachment. Binding it as
    // GL_FRAMEBUFFER covers reading as well, which the read-back needs.
    glBindFramebuffer(GL_FRAMEBUFFER, m_quad->framebuffer);
    glViewport(0, 0, width, height);
    glBindVertexArray(m_quad->vertex_array);

    int error = 0;
    int passes = 0;
    double shaderStart = 0;
    gil_image* current = first;
    gil_image* last = first;
    for (size_t p = 0; p < run.size(); ++p) {
        gil_filter* pass = run[p];
        // Alternates t1, t2, t1 and so on, so that a pass does not sample the texture it draws
        // into.
        gil_image* target = p % 2 == 0 ? t1 : t2;
        if (pass->type == GIL_FILTER_BLIT) {
            auto it = m_storedImages.find(pass->src_image);
            if (it == m_storedImages.end()) {
                std::printf("error: blit cannot find stored image\n");
                error = 1;
            } else {
                current = it->second;
            }
        }
        if (gil_filter_configure(pass, "input", current) || gil_filter_configure(pass, "output", target))
            error = 1;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture, 0);
        if (m_statistics)
            shaderStart = gil_timer_sample(m_timer, GIL_TIMER_READ);
        // A pass without a program (its build failed) has nothing to draw.
        if (!pass->program) {
            error = 1;
            current = last = target;
            continue;
        }
        glUseProgram(pass->program->name);
        ensureUniforms(pass);
        if (current) {
            if (current->planar) {
                // Plane k holds the channel its letter names; that channel has a fixed unit.
                for (int k = 0; k < current->channels && k < 4; ++k) {
                    // The channel letters are packed with the first in the highest byte, so plane
                    // 0 is shifted by 24 bits and plane 3 by 0. Unit 1 plus the channel's index
                    // leaves unit 0 to interleaved images; an unknown letter is skipped.
                    int idx = gil_channel_index(char((current->channel_order >> (8 * (3 - k))) & 0xff));
                    if (idx < 0)
                        continue;
                    glActiveTexture(GLenum(GL_TEXTURE1 + idx));
                    glBindTexture(GL_TEXTURE_2D, current->plane_textures[k]);
                }
                glActiveTexture(GL_TEXTURE0);
            } else {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, current->texture);
            }
        }
        // A failed upload of the pass's uniforms or textures draws a wrong
        // picture: it counts like the other failures, and no read-back follows.
        error |= gil_filter_run(pass);
        // Has to come before drawQuad, which ends with no program in use, and after
        // ensureUniforms, which sees to the locations used here.
        bindPassAttributes(pass, quadChanged, width, height);
        drawQuad(pass);
        if (pass->type == GIL_FILTER_STORE) {
            gil_image* kept = gil_opengl_image_create(&desc);
            auto idx = filter_index.find(pass);
            if (!kept) {
                std::printf("error: cannot allocate store image\n");
                error = 1;
            } else if (idx == filter_index.end()) {
                std::printf("error: store cannot find mapping\n");
                gil_opengl_image_destroy(kept);
                error = 1;
            } else {
                copyTexture(target, kept, quadChanged);
                // copyTexture ends with no vertex array bound, and the passes still to come need
                // the quad's.
                glBindVertexArray(m_quad->vertex_array);
                if (m_storedImages.count(idx->second))
                    gil_opengl_image_destroy(m_storedImages[idx->second]);
                m_storedImages[idx->second] = kept;
            }
        } else if (pass->type == GIL_FILTER_BIND) {
            auto it = m_storedImages.find(pass->src_image);
            if (it == m_storedImages.end()) {
                error = 1;
            } else {
                m_boundImages[pass->src_index] = it->second;
                // The texture stays on the unit of its slot for later passes: slot 2 means
                // GL_TEXTURE2. Unit 0 is made active again because the passes bind their input
                // there.
                glActiveTexture(GLenum(GL_TEXTURE0 + pass->src_index));
                glBindTexture(GL_TEXTURE_2D, it->second->texture);
                glActiveTexture(GL_TEXTURE0);
            }
        } else if (pass->type == GIL_FILTER_COPY_STORED) {
            auto it = m_storedImages.find(pass->src_image);
            if (it == m_storedImages.end() || !pass->dst_img)
                error = 1;
            else
                error |= copyImage(it->second, pass->dst_img);
        }
        current = last = target;
        ++passes;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    if (m_statistics)
        tShader = gil_timer_sample(m_timer, GIL_TIMER_READ) - shaderStart;

    // An output with CPU memory gets the pixels read back, but only if no pass has failed, so its
    // earlier content survives an error.
    if (output->pixels || (output->planar && output->planes[0])) {
        double d0 = m_statistics ? gil_timer_sample(m_timer, GIL_TIMER_READ) : 0;
        if (!error) {
            // A planar image has no single texture to attach, so a planar input that went through
            // no pass ends in an error here.
            if (last && last->texture && !last->planar) {
                // The last target, or the input itself when no pass ran.
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, last->texture, 0);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                    error = 1;
                else
                    error |= readBack(last, output);
            } else {
                error = 1;
            }
        }
        if (m_statistics)
            tDownload = gil_timer_sample(m_timer, GIL_TIMER_READ) - d0;
    }
    // Not onto itself: drawing a texture into its own attachment is undefined.
    if (output->texture && last && last->texture && last != output)
        copyTexture(last, output, quadChanged);

    if (uploaded)
        gil_opengl_image_destroy(uploaded);
    gil_opengl_image_destroy(t1);
    if (t2)
        gil_opengl_image_destroy(t2);
    // Waits until the GPU has carried out the draws, so a texture output is complete when the call
    // returns.
    glFinish();
    gil_opengl_swap_buffers(m_context);
    if (m_statistics)
        std::printf("gil-GPU pipeline=%s total=%.1fms upload=%.1fms shader=%.1fms download=%.1fms #passes=%d\n",
                    m_name.c_str(), (gil_timer_sample(m_timer, GIL_TIMER_READ) - t0) * 1000.0, tUpload * 1000.0,
                    tShader * 1000.0, tDownload * 1000.0, passes);
    // Stored textures are deleted by GL calls, so this belongs in the render, while the context is
    // current.
    releaseStoredImages();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return error;
}
