// Beast's and Asio's own compiled code, built once here for the server and its tests instead
// of in every file that includes them (both libraries' separate-compilation mode).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
