// Boost.URL is used header-only; its implementation is compiled here, once.
// One of its sources includes <iostream> without using it; its stream objects'
// initialiser would pull the C++ runtime's whole locale machinery into the
// executable, so that header is kept out.
#define _GLIBCXX_IOSTREAM 1
#include <boost/url/src.hpp>
