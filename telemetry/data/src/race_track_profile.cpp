/*
 * Reads track definitions from an XML file and tells whether a position lies within a track's
 * bounding box. ReadRaceTrackDatabase builds one profile per track element, with corners, start
 * and finish kept in degrees. ContainsPoint projects the corners and the queried point to Mercator
 * metres, compares them, and on a hit hands back the start and finish in feet.
 */
#include "telemetry/data/race_track_profile.h"

#include <pugixml.hpp>

#include <cmath>

#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

namespace {

constexpr double kTrackSphereRadiusMetres = 6378137;
constexpr double kTrackRadiansPerDegree = 0.017453292519943295;
constexpr double kTrackQuarterPi = 0.7853981633974483;
constexpr double kTrackFeetPerMetre = 3.2808399;

}  // namespace

RaceTrackProfile::RaceTrackProfile(std::string name, Point topLeft, Point bottomRight, Point start, Point finish,
                                   bool closedCourse)
    : m_name(std::move(name)),
      m_topLeft(topLeft),
      m_bottomRight(bottomRight),
      m_start(start),
      m_finish(finish),
      m_closedCourse(closedCourse) {}

// One degree of longitude gives 0.0174533 * 6378137, about 111319.5 metres, whatever the latitude.
double RaceTrackProfile::MercatorX(double longitude) { return longitude * kTrackRadiansPerDegree * kTrackSphereRadiusMetres; }

// Spherical Mercator: the logarithm of tan(latitude / 2 + 45 degrees), times the radius. Latitude
// 0 gives log(1) = 0. The value grows without bound towards the poles, so latitudes must lie
// strictly between -90 and 90.
double RaceTrackProfile::MercatorY(double latitude) {
    return std::log(std::tan(latitude * kTrackRadiansPerDegree * 0.5 + kTrackQuarterPi)) * kTrackSphereRadiusMetres;
}

// Points carry longitude in x and latitude in y, both in degrees. The three output arguments are
// written only when the point is inside; otherwise they keep the caller's values.
bool RaceTrackProfile::ContainsPoint(const Point& point, std::shared_ptr<Point>& start, std::shared_ptr<Point>& finish,
                                     bool& closedCourse) const {
    const double x = MercatorX(point.x), y = MercatorY(point.y);
    // The comparisons are strict, so a point exactly on an edge is outside, and so is one with a
    // NaN coordinate.
    const bool inside = x > MercatorX(m_topLeft.x) && MercatorY(m_topLeft.y) > y && MercatorX(m_bottomRight.x) > x &&
                        y > MercatorY(m_bottomRight.y);
    if (!inside)
        return false;
    // These are projected feet, not ground distances: Mercator stretches lengths by 1 /
    // cos(latitude), a factor of 2 at 60 degrees.
    start = Point::Create(MercatorX(m_start.x) * kTrackFeetPerMetre, MercatorY(m_start.y) * kTrackFeetPerMetre);
    finish = Point::Create(MercatorX(m_finish.x) * kTrackFeetPerMetre, MercatorY(m_finish.y) * kTrackFeetPerMetre);
    closedCourse = m_closedCourse;
    return true;
}

std::vector<RaceTrackProfilePtr> ReadRaceTrackDatabase(const std::string& path) {
    // Pugixml nodes are only handles into their document, so it is declared outside the try block
    // to outlive the loop below.
    std::shared_ptr<pugi::xml_document> document;
    try {
        document = LoadXmlDocument(path);
    } catch (const std::exception& e) {
        const std::string message = "Error opening race track db '" + path + "': " + e.what();
        LogMessage(message);
        throw KTException(message);
    }
    const XPathNodePtr root = GetRequiredChildNode(pugi::xpath_node(*document), Names::kTrackDBElement);
    const XPathNodePtr tracks = GetRequiredChildNode(*root, Names::kTracksElement);

    std::vector<RaceTrackProfilePtr> result;
    for (const pugi::xpath_node& track : tracks->node().select_nodes(Names::kTrackElement)) {
        // The attribute order decides which error a broken track reports.
        const std::string name = GetRequiredStringAttribute(track, Names::kNameAttribute);
        const double finishLat = GetRequiredDoubleAttribute(track, Names::kFinishLatitudeAttribute);
        const double finishLon = GetRequiredDoubleAttribute(track, Names::kFinishLongitudeAttribute);
        const double topLeftLat = GetRequiredDoubleAttribute(track, Names::kTopLeftLatitudeAttribute);
        const double topLeftLon = GetRequiredDoubleAttribute(track, Names::kTopLeftLongitudeAttribute);
        const double bottomRightLat = GetRequiredDoubleAttribute(track, Names::kBottomRightLatitudeAttribute);
        const double bottomRightLon = GetRequiredDoubleAttribute(track, Names::kBottomRightLongitudeAttribute);
        const double startLat = GetRequiredDoubleAttribute(track, Names::kStartLatitudeAttribute);
        const double startLon = GetRequiredDoubleAttribute(track, Names::kStartLongitudeAttribute);
        const bool closedCourse = GetRequiredBoolAttribute(track, Names::kClosedCourseAttribute);
        // Points take longitude first, although the attributes above are read latitude first.
        result.push_back(std::make_shared<RaceTrackProfile>(
            name, Point{topLeftLon, topLeftLat}, Point{bottomRightLon, bottomRightLat}, Point{startLon, startLat},
            Point{finishLon, finishLat}, closedCourse));
    }
    return result;
}

}  // namespace Kinetrax
