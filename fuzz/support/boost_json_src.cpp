// Boost.JSON compiled into the fuzz targets, so that its parser carries coverage counters too;
// the targets' own definitions take the place of the shared library's.
#include <boost/json/src.hpp>
