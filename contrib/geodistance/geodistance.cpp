// Great-circle distance in statute miles between two points read as
// (longitude, latitude) in degrees, on a spherical earth.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/geo.h"

#include <cmath>

QX_MODULE_MAGIC;

namespace {

constexpr float8 TWO_PI = 6.283185307179586;
constexpr float8 M_PI_VALUE = 3.141592653589793;
/* Twice the earth's radius of 3958.747716 statute miles. */
constexpr float8 EARTH_DIAMETER_MILES = 7917.495432;

float8 degtorad(float8 degrees) { return (degrees / 360.0) * TWO_PI; }

float8 geo_distance_internal(const Point *a, const Point *b)
{
    float8 long1 = degtorad(a->x);
    float8 lat1 = degtorad(a->y);
    float8 long2 = degtorad(b->x);
    float8 lat2 = degtorad(b->y);

    /* The shorter way round. */
    float8 longdiff = std::fabs(long1 - long2);
    if (longdiff > M_PI_VALUE)
        longdiff = TWO_PI - longdiff;

    float8 sino = std::sqrt(std::sin(std::fabs(lat1 - lat2) / 2.0) * std::sin(std::fabs(lat1 - lat2) / 2.0) +
                            std::cos(lat1) * std::cos(lat2) * std::sin(longdiff / 2.0) * std::sin(longdiff / 2.0));
    /* Rounding can push antipodal points just past 1, where asin is undefined. */
    if (sino > 1.0)
        sino = 1.0;
    return EARTH_DIAMETER_MILES * std::asin(sino);
}

} // namespace

QX_FUNCTION_INFO_V1(geo_distance);
extern "C" Datum geo_distance(QX_FUNCTION_ARGS)
{
    const Point *a = (const Point *) QX_GETARG_POINTER(0);
    const Point *b = (const Point *) QX_GETARG_POINTER(1);
    QX_RETURN_FLOAT8(geo_distance_internal(a, b));
}
