// The entry's gauges: applying a template, configuring, the layout for a
// frame size, placement, names and the three ways of drawing.
#include <algorithm>

#include "entry_timing.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "telemetry/gauges/graphics/graphics.h"
#include "telemetry/gauges/telemetry_entry_impl.h"
#include "telemetry/gauges/template_manager.h"

namespace Kinetrax {

namespace {

// Gauge names go into callers' buffers of this size; the name calls take no
// capacity, so a longer name is answered 2 rather than written past the end.
constexpr size_t kGaugeNameBuffer = 256;

// One record for the whole process, built on the first call and added to by the overload that
// draws to a target. Its label is the same text as the pixel overload's, so the two report under
// one name while their timings are kept apart.
detail::TimingStatistics& targetDrawStatistics() {
    static detail::TimingStatistics record("Average duration of 'TelemetryEntryImpl_DrawGauges_DrawGauges' over ");
    return record;
}

detail::TimingStatistics& pixelDrawStatistics() {
    static detail::TimingStatistics record("Average duration of 'TelemetryEntryImpl_DrawGauges_DrawGauges' over ");
    return record;
}

// Kept apart from the two records above because drawing one gauge as a preview takes a different
// amount of time from drawing the whole list.
detail::TimingStatistics& singleDrawStatistics() {
    static detail::TimingStatistics record("Average duration of 'TelemetryEntryImpl_DrawGauges_DrawGauge' over ");
    return record;
}

// The hit test, the selection box and the layout all measure through here with the same arguments,
// so they agree on the rectangle a gauge occupies.
RectF boundsOf(Gauge& gauge) {
    RectF bounds;
    gauge.GetBounds(0, 0, true, bounds);
    return bounds;
}

int copyGaugeName(const std::string& name, char* buffer) {
    return detail::CopyTextResult(name, buffer, unsigned(kGaugeNameBuffer));
}

// A placement value that the settings and the gauge both hold; the getters read the settings.
template <typename T>
int readSetting(const std::vector<std::shared_ptr<GaugeSettings>>& settings, int index, T* out,
                T GaugeSettings::*field) {
    // The sign is tested before the cast, since a negative int would turn into a huge size_t. With
    // three settings, 0 to 2 pass, while -1 and 3 return 2 and leave the output untouched.
    if (index < 0 || size_t(index) >= settings.size()) return 2;
    *out = (*settings[size_t(index)]).*field;
    return 0;
}

// Writes the value to both holders: the settings are what the getters read and what ApplySettings
// is given later, the gauge is what gets drawn. Only the gauge list is checked for range, so this
// relies on both lists having the same length and order, as applyGaugeTemplate builds them.
template <typename T>
int writeSetting(const std::vector<std::shared_ptr<GaugeSettings>>& settings,
                 const std::vector<std::shared_ptr<Gauge>>& gauges, int index, T value, T GaugeSettings::*field,
                 T Gauge::*gaugeField) {
    if (index < 0 || size_t(index) >= gauges.size()) return 2;
    (*settings[size_t(index)]).*field = value;
    (*gauges[size_t(index)]).*gaugeField = value;
    return 0;
}

}  // namespace

// Scales a component and then everything below it. Callers pass the children of a gauge, not the
// gauge itself, whose size they set separately. An exception is logged at the level where it
// occurs: that component's remaining children are skipped, but its siblings are still scaled by
// the caller's loop.
void TelemetryEntryImpl::ScaleComponents(Component& component, double sx, double sy, double s) {
    try {
        // All four values are taken from the old bounds before SetBounds changes them. A component
        // at (10, 20) sized 100 by 50, with sx 2 and sy 0.5, becomes (20, 10) sized 200 by 25.
        const RectF r{float(component.GetX() * sx), float(component.GetY() * sy), float(component.GetWidth() * sx),
                      float(component.GetHeight() * sy)};
        component.SetBounds(r, sx, sy, s);
        for (const ComponentPtr& child : component.GetChildren()) ScaleComponents(*child, sx, sy, s);
    } catch (const std::exception& e) {
        LogCaughtException("TelemetryEntryImpl::ScaleComponents", e);
    }
}

// The public call takes the lock and hands over to the lower-case method, which expects it to be
// held. The mutex is not recursive, so code already holding it, such as DeSerialize, must call the
// lower-case form or it would deadlock.
int TelemetryEntryImpl::ApplyGaugeTemplate(const char* name) {
    if (!name) return 2;  // no text: rejected as an argument, not read through null
    std::lock_guard<std::mutex> hold(m_lock);
    return applyGaugeTemplate(name);
}

// Needs m_lock held. Returns 2 for an unknown name before anything has changed; after that, the
// new lists are either kept whole or swapped back for the old ones.
int TelemetryEntryImpl::applyGaugeTemplate(const std::string& name) {
    const detail::TickClock::time_point start = detail::TickClock::now();
    const std::shared_ptr<Template> chosen = TemplateManager::GetInstance().FindTemplate(name);
    if (!chosen) return 2;
    // These copy the lists of pointers, not the gauges, so keeping them is cheap, and they keep
    // the old gauges alive until the outcome is known.
    std::vector<std::shared_ptr<Gauge>> oldGauges = m_gauges;
    std::vector<std::shared_ptr<GaugeSettings>> oldSettings = m_gaugeSettings;
    const std::string oldName = m_templateName;
    const int result = CallGuarded("TelemetryEntryImpl::ApplyGaugeTemplate", 1, [&] {
        // Built aside; the entry's lists change only once every gauge is there.
        std::vector<std::shared_ptr<Gauge>> gauges;
        std::vector<std::shared_ptr<GaugeSettings>> settings;
        // Stops at the shorter of the two lists, so that no gauge is ever added without settings.
        // The rest of the class uses one index for both.
        for (size_t k = 0; k < chosen->gaugeSettings.size() && k < chosen->gauges.size(); ++k) {
            // The template is shared through the manager, while layout and configuration alter
            // gauges in place, so the entry works on clones. A clone that is not a Gauge is
            // skipped together with its settings, which keeps the indices paired.
            auto clone = std::dynamic_pointer_cast<Gauge>(chosen->gauges[k]->Clone());
            if (!clone) continue;
            // The settings are copied for the same reason: the input mappings added below and
            // later placement changes must not reach the template.
            auto copy = std::make_shared<GaugeSettings>(*chosen->gaugeSettings[k]);
            for (const std::shared_ptr<Input>& input : clone->inputs)
                copy->AddInputMapping(
                    std::make_shared<InputMapping>(input->name, -1, std::string(), input->fromFastestLapSamePos));
            gauges.push_back(clone);
            settings.push_back(copy);
        }
        // BindAllGaugeInputs takes no lists and works on the entry's own members, so the swap has
        // to come first.
        m_gauges.swap(gauges);
        m_gaugeSettings.swap(settings);
        BindAllGaugeInputs();
        m_templateName = name;
        detail::LogDuration("Duration of 'TelemetryEntryImpl_ApplyGaugeTemplate': ", start);
        // Moves the gauges from the size the template was designed for to the entry's current
        // frame. If either size is zero or negative this returns 2, and the template is then
        // rolled back, so the entry needs a frame size before a template can be applied.
        return scaleGauges(chosen->width, chosen->height, m_width, m_height);
    });
    // A template whose gauges cannot be laid out or configured is not left
    // half-applied: a result other than 0 tells the caller that the previous
    // gauges, name and layout still stand.
    if (result != 0) {
        // After the swap the rejected gauges sit in the local lists and are released when this
        // method returns, unless something else still holds them.
        m_gauges.swap(oldGauges);
        m_gaugeSettings.swap(oldSettings);
        m_templateName = oldName;
    }
    return result;
}

int TelemetryEntryImpl::GetGaugeTemplate(char* buffer, unsigned int capacity) {
    std::lock_guard<std::mutex> hold(m_lock);
    return detail::CopyTextResult(m_templateName, buffer, capacity);
}

int TelemetryEntryImpl::GetLocalizedGaugeTemplate(char* buffer, unsigned int capacity) {
    if (!buffer) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::GetLocalizedGaugeTemplate", 1, [&] {
        // The entry stores only the template's name, so the template is looked up again on each
        // call. A name the manager does not find gives 2.
        const std::shared_ptr<Template> found = TemplateManager::GetInstance().FindTemplate(m_templateName);
        if (!found) return 2;
        return detail::CopyTextResult(found->GetLocalizedName(m_language), buffer, capacity);
    });
}

int TelemetryEntryImpl::ConfigureGauges() {
    std::lock_guard<std::mutex> hold(m_lock);
    return configureGauges();
}

// Needs m_lock held. Hands each gauge the settings at its own index together with the collections
// and the language, so it has to run again after any of these change.
int TelemetryEntryImpl::configureGauges() {
    return CallGuarded("TelemetryEntryImpl::ConfigureGauges", 1, [&] {
        const detail::TickClock::time_point start = detail::TickClock::now();
        for (size_t i = 0; i < m_gauges.size(); ++i)
            m_gauges[i]->ApplySettings(m_gaugeSettings[i], m_collections, m_language);
        detail::LogDuration("Duration of 'TelemetryEntryImpl_ConfigureGauges': ", start);
        return 0;
    });
}

// Turns a time counted from the trimmed start into a time in the data. With a start trim of 10, a
// sync offset of 2 and 5 seconds asked for, t is 17; with an end trim of 15 it is held at 15. Data
// that is not synced keeps the current time it already has.
void TelemetryEntryImpl::positionData(double seconds) {
    if (!m_collection->GetDataSynced()) return;
    double t = m_collection->GetStartTrim() + seconds + m_collection->GetSyncOffset();
    if (t > m_collection->GetEndTrim()) t = m_collection->GetEndTrim();
    m_collection->SetCurrentTime(t);
}

// Draws in list order, so a later gauge covers an earlier one where they overlap.
// GetGaugeIndexAtPoint depends on this order.
int TelemetryEntryImpl::drawAll(const std::shared_ptr<Graphics>& graphics, float offsetX, float offsetY) {
    for (const std::shared_ptr<Gauge>& gauge : m_gauges) gauge->Draw(graphics, offsetX, offsetY, m_collections, false);
    return 0;
}

int TelemetryEntryImpl::DrawGauges(int target, int width, int height, double seconds, float offsetX, float offsetY,
                                   bool clear) {
    if (target == -1) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::DrawGauges", 1, [&] {
        // The data is moved to the requested time before any gauge is drawn, because Draw is given
        // the collections and no time of its own.
        positionData(seconds);
        const GraphicsPtr graphics = CreateGraphicsForTarget(target, width, height);
        // Clears to fully transparent black. Without the flag the gauges are drawn over whatever
        // the target already holds.
        if (clear) graphics->Clear(Color{0, 0, 0, 0});
        const detail::TickClock::time_point start = detail::TickClock::now();
        drawAll(graphics, offsetX, offsetY);
        targetDrawStatistics().Add(start);
        return 0;
    });
}

int TelemetryEntryImpl::DrawGauges(unsigned char* pixels, int width, int height, int stride, double seconds,
                                   float offsetX, float offsetY, bool clear) {
    if (!pixels) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::DrawGauges", 1, [&] {
        positionData(seconds);
        const ImagePtr image = CreateImageFromPixels(width, height, stride, 0, pixels);
        if (!image) {
            LogMessage("Error creating Bitmap.");
            return 1;
        }
        // Set before the graphics object is made from the image, so that drawing starts with this
        // resolution.
        image->SetResolution(96, 96);
        // Declared outside the block because it is read after the block ends. The block drops this
        // method's hold on the graphics first, so any work done on its release is included in the
        // measured time.
        detail::TickClock::time_point start;
        {
            const GraphicsPtr graphics = CreateGraphics(image);
            if (clear) graphics->Clear(Color{0, 0, 0, 0});
            // Only the gauges' drawing is timed.
            start = detail::TickClock::now();
            drawAll(graphics, offsetX, offsetY);
        }
        pixelDrawStatistics().Add(start);
        return 0;
    });
}

// Draws one gauge alone in the top left corner, unrotated. Note the argument order: stride comes
// before width and height here, but after them in the overload that draws all gauges.
int TelemetryEntryImpl::DrawGauges(int index, unsigned char* pixels, int stride, int width, int height,
                                   double seconds, bool clear) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index) || !pixels) return 2;
    Gauge& gauge = *m_gauges[size_t(index)];
    // Saved outside the guarded call so that the values are still at hand however that call ends.
    // The lock is held until they are restored, so no other locked call sees the temporary
    // placement.
    const float savedX = gauge.X, savedY = gauge.Y, savedRotation = gauge.rotation;
    const int result = CallGuarded("TelemetryEntryImpl::DrawGauges", 1, [&] {
        positionData(seconds);
        const ImagePtr image = CreateImageFromPixels(width, height, stride, 0, pixels);
        if (!image) {
            LogMessage("Error creating Bitmap.");
            return 1;
        }
        image->SetResolution(96, 96);
        // Here the clock starts before the graphics is created and cleared, so this record covers
        // more than the gauge's own drawing.
        const detail::TickClock::time_point start = detail::TickClock::now();
        {
            const GraphicsPtr graphics = CreateGraphics(image);
            if (clear) graphics->Clear(Color{0, 0, 0, 0});
            // Only the gauge's own fields are changed. The settings keep the real placement
            // throughout.
            gauge.X = gauge.Y = 0;
            gauge.rotation = 0;
            gauge.Draw(graphics, 0, 0, m_collections, false);
        }
        singleDrawStatistics().Add(start);
        return 0;
    });
    // Put back after a failed draw too, so that a failing preview does not
    // leave the gauge at (0, 0) unturned.
    gauge.X = savedX;
    gauge.Y = savedY;
    gauge.rotation = savedRotation;
    return result;
}

// Finding nothing is not an error: the call returns 0 with the index at -1.
int TelemetryEntryImpl::GetGaugeIndexAtPoint(float x, float y, int* index) {
    if (!index) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *index = -1;
    return CallGuarded("TelemetryEntryImpl::GetGaugeIndexAtPoint", 1, [&] {
        // The loop runs to the end instead of stopping at the first hit, so among overlapping
        // gauges the last one wins, which is the one drawn on top.
        for (size_t i = 0; i < m_gauges.size(); ++i) {
            const RectF b = boundsOf(*m_gauges[i]);
            // Both edges count as inside: a gauge at X 100 with width 50 is hit at 100 and at 150.
            // Hidden gauges cannot be hit.
            if (m_gauges[i]->visible && b.X <= x && x <= b.X + b.Width && b.Y <= y && y <= b.Y + b.Height)
                *index = int(i);
        }
        return 0;
    });
}

int TelemetryEntryImpl::SetGaugeSelected(int index, int style) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    // The style is set on the gauge alone and has no counterpart written to the settings, so
    // selection is not part of either saved form.
    m_gauges[size_t(index)]->selectionStyle = style;
    return 0;
}

int TelemetryEntryImpl::SetGaugePosition(int index, float x, float y) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    Gauge& gauge = *m_gauges[size_t(index)];
    gauge.X = x;
    gauge.Y = y;
    // The settings must follow the gauge, because SerializeJson takes the position from them.
    m_gaugeSettings[size_t(index)]->x = gauge.X;
    m_gaugeSettings[size_t(index)]->y = gauge.Y;
    return 0;
}

// Reads the gauge itself, unlike the getters for scale, visibility, transparency and rotation,
// which read the settings.
int TelemetryEntryImpl::GetGaugePosition(int index, float* x, float* y) {
    if (!x || !y) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    *x = m_gauges[size_t(index)]->X;
    *y = m_gauges[size_t(index)]->Y;
    return 0;
}

int TelemetryEntryImpl::GetGaugeSelectionBox(int index, float* x, float* y, float* width, float* height) {
    if (!x || !y || !width || !height) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::GetGaugeSelectionBox", 1, [&] {
        // This is the measured rectangle, whose corner may differ from the gauge's X and Y. It is
        // computed before any output is written, so an exception while measuring leaves the
        // caller's values as they were.
        const RectF b = boundsOf(*m_gauges[size_t(index)]);
        *x = b.X;
        *y = b.Y;
        *width = b.Width;
        *height = b.Height;
        return 0;
    });
}

int TelemetryEntryImpl::SetAbsoluteGaugeScale(int index, float scale) {
    std::lock_guard<std::mutex> hold(m_lock);
    return ScaleGauge(index, scale, true);
}

int TelemetryEntryImpl::SetGaugeScale(int index, float factor) {
    std::lock_guard<std::mutex> hold(m_lock);
    return ScaleGauge(index, factor, false);
}

// Needs m_lock held. Resizes a gauge by a factor derived from its current scale: at scale 2, an
// absolute value of 3 stores 3 and resizes by 1.5, while a relative value of 3 stores 6 and
// resizes by 3.
int TelemetryEntryImpl::ScaleGauge(int index, float value, bool absolute) {
    if (!hasGauge(index)) return 2;
    GaugeSettings& settings = *m_gaugeSettings[size_t(index)];
    const float old = settings.scale;
    // Both are divided by or multiplied into the scale that later calls divide by.
    if (!(value > 0) || !(old > 0)) return 2;
    return CallGuarded("TelemetryEntryImpl::ScaleGauge", 1, [&] {
        Gauge& gauge = *m_gauges[size_t(index)];
        double factor;
        if (absolute) {
            settings.scale = value;
            factor = double(value) / double(old);
        } else {
            settings.scale = value * old;
            factor = value;
        }
        // The position is put back after resizing and ApplySettings, so a change of scale leaves X
        // and Y exactly where they were.
        const float savedX = gauge.X, savedY = gauge.Y;
        gauge.SetWidth(float(gauge.GetWidth() * factor));
        gauge.SetHeight(float(gauge.GetHeight() * factor));
        for (const ComponentPtr& child : gauge.GetChildren()) ScaleComponents(*child, factor, factor, factor);
        gauge.ApplySettings(m_gaugeSettings[size_t(index)], m_collections, m_language);
        gauge.X = savedX;
        gauge.Y = savedY;
        return 0;
    });
}

// Sets width and height independently, so the proportions may change. The stored scale is not
// touched, and GetGaugeScale answers the same before and after.
int TelemetryEntryImpl::SetGaugeSize(int index, double width, double height) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    Gauge& gauge = *m_gauges[size_t(index)];
    const double oldWidth = gauge.GetWidth(), oldHeight = gauge.GetHeight();
    // The old sizes are divisors below. Writing the tests as "not greater than zero" also rejects
    // NaN, which would pass a plain "less than or equal" test.
    if (!(width > 0) || !(height > 0) || !(oldWidth > 0) || !(oldHeight > 0)) return 2;
    return CallGuarded("TelemetryEntryImpl::SetGaugeSize", 1, [&] {
        const float savedX = gauge.X, savedY = gauge.Y;
        gauge.SetWidth(float(width));
        gauge.SetHeight(float(height));
        // Going from 200 by 100 to 300 by 80 gives sx 1.5 and sy 0.8. The single factor passed on
        // to the components is the horizontal one.
        const double sx = width / oldWidth, sy = height / oldHeight;
        for (const ComponentPtr& child : gauge.GetChildren()) ScaleComponents(*child, sx, sy, sx);
        gauge.ApplySettings(m_gaugeSettings[size_t(index)], m_collections, m_language);
        gauge.X = savedX;
        gauge.Y = savedY;
        return 0;
    });
}

int TelemetryEntryImpl::GetGaugeScale(int index, float* scale) {
    if (!scale) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return readSetting(m_gaugeSettings, index, scale, &GaugeSettings::scale);
}

int TelemetryEntryImpl::ScaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight) {
    std::lock_guard<std::mutex> hold(m_lock);
    return scaleGauges(oldWidth, oldHeight, newWidth, newHeight);
}

// Needs m_lock held. Configures, lays out and configures again, all for the new frame size.
int TelemetryEntryImpl::scaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight) {
    // The layout divides by the old size and keeps the new one.
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0) return 2;
    // The size is kept even when there are no gauges yet, so that a template applied later is laid
    // out for this frame.
    m_width = newWidth;
    m_height = newHeight;
    if (m_gauges.empty()) return 0;
    return CallGuarded("TelemetryEntryImpl::ScaleGauges", 1, [&] {
        const detail::TickClock::time_point start = detail::TickClock::now();
        // The layout works from measured bounds, so the gauges are brought up to date with their
        // settings before being measured.
        configureGauges();
        for (size_t i = 0; i < m_gauges.size(); ++i) ScaleGauge(i, oldWidth, oldHeight, newWidth, newHeight);
        detail::LogDuration("Duration of 'TelemetryEntryImpl_ScaleGauges': ", start);
        // The layout has changed sizes and stored positions, so the settings are applied once more
        // to the scaled gauges.
        return configureGauges();
    });
}

// Lays out one gauge for a new frame. Both old sizes must be above zero, which scaleGauges checks
// before calling.
int TelemetryEntryImpl::ScaleGauge(size_t i, int oldWidth, int oldHeight, int newWidth, int newHeight) {
    return CallGuarded("TelemetryEntryImpl::ScaleGauge", 1, [&] {
        Gauge& gauge = *m_gauges[i];
        // The smaller ratio is used for both directions, so a gauge keeps its shape when the
        // frame's proportions change. From 1000 by 1000 to 2000 by 1000, s is 1.
        const double s = std::min(double(newWidth) / oldWidth, double(newHeight) / oldHeight);
        const RectF b = boundsOf(gauge);
        const float w = float(b.Width * s), h = float(b.Height * s);
        const float centreX = b.X + b.Width * 0.5f, centreY = b.Y + b.Height * 0.5f;
        const float fx = centreX == 0 ? 0.0f : centreX / float(oldWidth);
        const float fy = centreY == 0 ? 0.0f : centreY / float(oldHeight);
        // Decides per axis which side a gauge stays with, by where its centre lies. From side 1000
        // to 2000 with s 1 and size 200: a start of 100 (centre 0.2) stays at 100; a start of 700
        // (centre 0.8) goes to 1700, keeping its gap of 100 to the far edge; a start of 400
        // (centre 0.5) goes to 900, still centred.
        auto edge = [s](double f, float start, float size, int oldSide, int newSide, float scaled) {
            if (f <= 0.3) return double(start) * s;
            if (f >= 0.7) return newSide - (oldSide - (double(start) + size)) * s - scaled;
            return newSide * f - scaled * 0.5;
        };
        const double nx = edge(fx, b.X, b.Width, oldWidth, newWidth, w);
        const double ny = edge(fy, b.Y, b.Height, oldHeight, newHeight, h);
        // The layout places the bounding rectangle, and X may lie apart from its corner, so that
        // distance is scaled and added back. With GetX 110, b.X 100, s 2 and nx 300, X becomes
        // 320.
        gauge.X = float((gauge.GetX() - b.X) * s + nx);
        gauge.Y = float((gauge.GetY() - b.Y) * s + ny);
        gauge.SetWidth(float(gauge.GetWidth() * s));
        gauge.SetHeight(float(gauge.GetHeight() * s));
        // Stored before the second configureGauges pass, which hands these settings to the gauge.
        // The scale setting is left alone, so fitting to a frame does not show up in
        // GetGaugeScale.
        m_gaugeSettings[i]->x = gauge.X;
        m_gaugeSettings[i]->y = gauge.Y;
        for (const ComponentPtr& child : gauge.GetChildren()) ScaleComponents(*child, s, s, s);
        return 0;
    });
}

int TelemetryEntryImpl::GetGaugeName(int index, char* buffer) {
    if (!buffer) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    return copyGaugeName(m_gauges[size_t(index)]->name, buffer);
}

int TelemetryEntryImpl::GetLocalizedGaugeName(int index, char* buffer) {
    if (!buffer) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    return CallGuarded("TelemetryEntryImpl::GetLocalizedGaugeName", 1, [&] {
        return copyGaugeName(m_gauges[size_t(index)]->GetLocalizedName(m_language), buffer);
    });
}

int TelemetryEntryImpl::GetGaugeIndexByName(const char* name, int* index) {
    // A null name is rejected as an argument, not read through null.
    if (!name || !index) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *index = -1;
    // Where several gauges share a name, the index of the last one is returned. An unknown name
    // leaves -1 and still returns 0.
    for (size_t i = 0; i < m_gauges.size(); ++i)
        if (m_gauges[i]->name == name) *index = int(i);
    return 0;
}

int TelemetryEntryImpl::SetGaugeVisible(int index, bool visible) {
    std::lock_guard<std::mutex> hold(m_lock);
    return writeSetting(m_gaugeSettings, m_gauges, index, visible, &GaugeSettings::visible, &Gauge::visible);
}

int TelemetryEntryImpl::GetGaugeVisible(int index, bool* visible) {
    if (!visible) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return readSetting(m_gaugeSettings, index, visible, &GaugeSettings::visible);
}

int TelemetryEntryImpl::GetGaugeTransparency(int index, float* alpha) {
    if (!alpha) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return readSetting(m_gaugeSettings, index, alpha, &GaugeSettings::transparency);
}

// Writes the same field that GetGaugeTransparency reads. The value is stored as given, with no
// limit to a range.
int TelemetryEntryImpl::SetGaugeAlpha(int index, float alpha) {
    std::lock_guard<std::mutex> hold(m_lock);
    return writeSetting(m_gaugeSettings, m_gauges, index, alpha, &GaugeSettings::transparency, &Gauge::transparency);
}

int TelemetryEntryImpl::GetGaugeRotation(int index, float* degrees) {
    if (!degrees) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    return readSetting(m_gaugeSettings, index, degrees, &GaugeSettings::rotation);
}

// The angle is not reduced to one turn: 450 is stored and read back as 450.
int TelemetryEntryImpl::SetGaugeRotation(int index, float degrees) {
    std::lock_guard<std::mutex> hold(m_lock);
    return writeSetting(m_gaugeSettings, m_gauges, index, degrees, &GaugeSettings::rotation, &Gauge::rotation);
}

int TelemetryEntryImpl::GetGaugeCount(int* count) {
    if (!count) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    *count = int(m_gauges.size());
    return 0;
}

// The caller gets its own list but shares the gauges in it. The lock protects only the copying;
// applying another template later leaves this list and its gauges alive.
std::vector<std::shared_ptr<Gauge>> TelemetryEntryImpl::GetGauges() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_gauges;
}

int TelemetryEntryImpl::GetGaugeInputCount(int index, int64_t* count) {
    if (!count) return 2;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!hasGauge(index)) return 2;
    *count = int64_t(m_gauges[size_t(index)]->inputs.size());
    return 0;
}

}  // namespace Kinetrax
