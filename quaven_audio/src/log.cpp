#include "log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace qa {

void logLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // A longer line is cut rather than split over two writes.
  size_t len = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
  line[len++] = '\n';
  for (size_t done = 0; done < len;) {
    const ssize_t w = ::write(STDERR_FILENO, line + done, len - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace qa
