// Boost.URL compiled into the fuzz targets, for the same reason as Boost.JSON.
#include <boost/url/src.hpp>
