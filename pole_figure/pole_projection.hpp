// The projections of the upper hemisphere of sample directions onto the unit disc: the
// stereographic one (angles kept) and Schmidt's equal-area one (areas kept), and the pole
// figure on a grid of either.
#pragma once

#include <string>

#include "orientation.hpp"
#include "pole_figure.hpp"

namespace qorv {

// Stereographic: a direction at tilt alpha from the sample normal lies at radius
// tan(alpha / 2). Equal-area (Schmidt): at radius sqrt(2) sin(alpha / 2). Both put the
// normal at the centre and alpha = 90 degrees on the unit circle, in the direction beta.
enum class Projection { Stereographic, EqualArea };

// The value of --projection: "stereographic" or "equal-area"; anything else stops with
// status 64 naming the value.
Projection parse_projection_option(const std::string& value);

// "stereographic" or "equal-area", as the option names it.
const char* projection_name(Projection projection);

struct DiscPoint {
    double x = 0.0, y = 0.0;
};

// True for the points of the disc that stand for a direction of the upper hemisphere, the
// rim excluded: x^2 + y^2 < 1 (the grid's "inside the circle").
inline bool inside_disc(double x, double y) { return x * x + y * y < 1.0; }

// The unit direction at the point (x, y) of the disc (z > 0 inside it).
Vec3 disc_direction(Projection projection, double x, double y);

// The point of the disc where the direction v (any length, z >= 0) lies.
DiscPoint disc_point(Projection projection, const Vec3& v);

// Solid angle per unit area of the disc at (x, y): 4 / (1 + r^2)^2 stereographic, 2
// equal-area (the hemisphere's 2 pi over the disc's pi, everywhere alike).
double disc_area_element(Projection projection, double x, double y);

// The pole figure on the grid of `resolution` intervals per axis of the chosen projection:
// node (j, k) at x = grid_coordinate(j, c), y = grid_coordinate(k, c) holds the density of
// the direction disc_direction(projection, x, y), clipped at `maximum` (0: none), 0 on
// and outside the circle; extremes and cuts as compute_pole_figure gives them. The
// stereographic grid is compute_pole_figure's own. Stops as compute_pole_figure does for a
// fiber component without a valid axis.
PoleFigureResult compute_pole_figure(const PoleFigureModel& model, int resolution, double maximum,
                                     Projection projection, int threads);

}  // namespace qorv
