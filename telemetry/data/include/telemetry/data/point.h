#pragma once
// A position on a plane (planar GPS coordinates, or longitude then latitude).
// Held through shared pointers; users replace whole points, never edit one.
#include <memory>

namespace Kinetrax {

struct Point {
    double x = 0;
    double y = 0;

    static std::shared_ptr<Point> Create(double x, double y) {
        auto p = std::make_shared<Point>();
        p->x = x;
        p->y = y;
        return p;
    }
};

}  // namespace Kinetrax
