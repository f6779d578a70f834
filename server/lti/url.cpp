// Boost.URL compiled once, for the LTI library and the one of its requests to the platforms.
#include <boost/url/src.hpp>
