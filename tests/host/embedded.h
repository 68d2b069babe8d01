// What the in-process host tests share: the function table and running a
// line as typed.
#ifndef TESTS_HOST_EMBEDDED_H
#define TESTS_HOST_EMBEDDED_H

#include <string>

#include "host/include/qdhost.h"
#include "host/include/qdhost_embed.h"

inline const QdHostFuncs& H() { return *QdHostTable(); }

// Runs a line and answers what it showed.
inline std::string Shown(const std::string& line) {
  size_t before = QdEmbedTranscript().size();
  QdEmbedRunLine(line, "");
  return QdEmbedTranscript().substr(before);
}

#endif  // TESTS_HOST_EMBEDDED_H
