#pragma once
// Gauge editing for the page's player object: hit tests, highlight and
// selection, dragging and corner resizing of the telemetry gauges that the
// video entry under the play head draws, their visibility and opacity, the
// entry's overlay description as JSON, and the gauge template lists.
//
// Every operation works on the track-0 video entry at the list's current
// frame. Getters read the active list (the frame-extraction list while the
// play speed is 0, the main list otherwise); changes go to the main list's
// entry first and then to the frame-extraction list's. Nothing reports an
// error to the page: a setter changes nothing when the entry cannot be
// reached or the overlay refuses, a getter answers its default (-1 for
// indices and the maximum speed, 1.0 for opacity, an empty text).
//
// Points arrive in window coordinates and are mapped to frame pixels, the
// pixels of the entry's own frame (its source's size).
//
// Thread-safety: not shared; every call comes on the main thread. Entries
// are shared with the engine's render threads, so each access holds the
// list's visual-track lock and then the entry's lock for the one call.
#include <cstdint>

#include <QString>

class TRMediaPlayerPlayList;

// What the gauge operations need of the player bridge that owns them.
class KavexEditQtPlayerGaugeHost {
public:
    virtual ~KavexEditQtPlayerGaugeHost() = default;

    // The frame-extraction list while the controller's play speed is 0, the
    // main list otherwise; null when there is none.
    virtual TRMediaPlayerPlayList* gaugeActivePlayList() = 0;
    virtual TRMediaPlayerPlayList* gaugeMainPlayList() = 0;
    virtual TRMediaPlayerPlayList* gaugeFrameExtractionPlayList() = 0;

    // Size in pixels of the controller's first video output; false without one.
    virtual bool gaugeOutputSize(int32_t* width, int32_t* height) = 0;
    // A point of the first output (its pixels) as fractions (u, v) of the
    // picture displayed for a frame of frameWidth x frameHeight at that pixel
    // aspect; false when it cannot be mapped.
    virtual bool gaugeMapOutputPoint(double x, double y, uint32_t frameWidth, uint32_t frameHeight,
                                     double pixelAspect, double* u, double* v) = 0;

    // The bridge's signals TelemetryEntryUpdated, OnGetGaugeTemplatesResponse
    // and OnGetGaugeNamesFromTemplateResponse, emitted during the call.
    virtual void gaugeSignalTelemetryEntryUpdated(const QString& json) = 0;
    virtual void gaugeSignalTemplates(const QString& json) = 0;
    virtual void gaugeSignalNamesFromTemplate(const QString& json) = 0;
};

// One method per gauge slot of the bridge, with the slot's name, arguments
// and result; the bridge (KavexEditQtPlayer) keeps every slot and forwards it
// here. The keep-visible divisor, the drag start and the grab offset are the
// bridge's own state; they live in this part of it, behind the host seam
// above, so that the hit tests, the drag clamping and the corner resizing are
// tested on a stand-in host with a list of their own, without the engine's
// controller, its output window or the page's channel.
class KavexEditQtPlayerGauges {
public:
    // The host must outlive this object.
    explicit KavexEditQtPlayerGauges(KavexEditQtPlayerGaugeHost* host);
    KavexEditQtPlayerGauges(const KavexEditQtPlayerGauges&) = delete;
    KavexEditQtPlayerGauges& operator=(const KavexEditQtPlayerGauges&) = delete;

    // Index of the topmost visible gauge whose selection box (borders
    // included) holds the point; -1 when none.
    int GetSelectedGaugeIndex(int x, int y, int windowWidth, int windowHeight);
    void SetGaugeSelected(int index, bool selected);
    void SetGaugeHighlighted(int index, bool highlighted);
    // A new drag starts when the start point differs from the last one in
    // either coordinate; the grab offset is taken afresh then.
    void MoveGauge(int index, int x, int y, int initialX, int initialY, int windowWidth, int windowHeight);
    // Multiplies the gauge's scale by the factor.
    void SetGaugeScale(int index, double scalar);
    // Corner under the point, strictly within 18 frame pixels on both axes:
    // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left (the last of
    // several wins), -1 none.
    int GetSelectedResizeHandleIndex(int index, int x, int y, int windowWidth, int windowHeight);
    // Resizes by a corner with the opposite corner kept in place, on each
    // list only while the gauge stays larger than 50 pixels, smaller than
    // 1/1.5 of the frame and visible by 1/divisor of its size.
    void CalculateNewGaugeScale(int gaugeIndex, int handleIndex, int mouseX, int mouseY, int windowWidth,
                                int windowHeight);
    QString GetTelemetryEntryJSON();
    void EmitTelemetryEntryUpdated();
    int GetGaugeIndexByName(QString name);
    void SetGaugeVisible(int index, bool visible);
    double GetGaugeAlpha(int index);
    void SetGaugeAlpha(int index, double alpha);
    double GetTelemetryEntryMaxSpeed();
    // Answer once through the host's signals; an empty text when the overlay
    // engine cannot answer.
    void GetGaugeTemplates(QString language);
    void GetGaugeNamesFromTemplate(QString language, QString templateName);

    // The frame pixel of a window point on the active list's entry; false
    // (and (0, 0)) when a step fails or the window has no width.
    bool windowPointToFramePixel(int x, int y, int windowWidth, int windowHeight, int* px, int* py);

    float keepVisibleDivisor() const { return m_keepVisibleDivisor; }

private:
    KavexEditQtPlayerGaugeHost* m_host;
    // At least 1/divisor of a gauge stays inside the frame.
    float m_keepVisibleDivisor = 3.0f;
    bool m_hasDragStart = false;
    int32_t m_dragStartX = 0;
    int32_t m_dragStartY = 0;
    // Frame pixels from the gauge's position to the grab point.
    int32_t m_grabOffsetX = 0;
    int32_t m_grabOffsetY = 0;
};
