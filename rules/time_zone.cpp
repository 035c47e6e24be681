/*
 * Gives the C library a fixed TZ file path unless TZ already exists.
 */
#include "time_zone.h"

#include <cstdlib>

namespace rules {

void readTimeZoneOnce() {
  // With the overwrite flag at 0, setenv itself also keeps any TZ already present.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace rules
