#pragma once
// A known race track: a longitude/latitude rectangle with start and finish
// points and a closed-course flag, read from the track database. Immutable.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/point.h"

namespace Kinetrax {

class RaceTrackProfile {
public:
    // Points are (x = longitude, y = latitude) in degrees.
    RaceTrackProfile(std::string name, Point topLeft, Point bottomRight, Point start, Point finish, bool closedCourse);

    // Strictly inside the rectangle in spherical Mercator (edges and NaN are
    // outside). Inside: start and finish receive their projections in feet and
    // closedCourse the flag; outside: the outputs are left as they were.
    bool ContainsPoint(const Point& point, std::shared_ptr<Point>& start, std::shared_ptr<Point>& finish,
                       bool& closedCourse) const;

    const std::string& GetName() const { return m_name; }
    const Point& GetTopLeft() const { return m_topLeft; }
    const Point& GetBottomRight() const { return m_bottomRight; }
    const Point& GetStart() const { return m_start; }
    const Point& GetFinish() const { return m_finish; }
    bool GetClosedCourse() const { return m_closedCourse; }

    // Spherical Mercator on the 6378137 m sphere, in metres.
    static double MercatorX(double longitude);
    static double MercatorY(double latitude);

private:
    std::string m_name;
    Point m_topLeft;
    Point m_bottomRight;
    Point m_start;
    Point m_finish;
    bool m_closedCourse;
};

using RaceTrackProfilePtr = std::shared_ptr<RaceTrackProfile>;

// Reads "TrackDB/Tracks/Track" in file order. A file that does not load logs
// and throws "Error opening race track db '<path>': <reason>"; a missing
// element or a missing or malformed attribute throws the XML readers' message.
// Nothing is answered unless the whole file reads.
std::vector<RaceTrackProfilePtr> ReadRaceTrackDatabase(const std::string& path);

}  // namespace Kinetrax
